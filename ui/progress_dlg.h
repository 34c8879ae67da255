// The small window a lock or unlock run shows while it works: what is being
// done and what is counted ("Locking: 120 of 3,328 files"), the time left
// once it can be told, a progress bar, and a Cancel button that stops the
// run between two files.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvel::ui {

class CProgressDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CProgressDlg(QWidget* owner);

  QProgressBar* progressBar() const { return progressBar_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QLabel* stageLabel() const { return stageLabel_; }

  // Shows the window centred over its owner, Cancel enabled again.
  void ShowOverOwner();

  // A new count begins: what is done, and what is counted (plural).
  void SetStage(const QString& doing, const QString& counted);
  // The count runs from `lowest` to `highest`, as the run gives it; a
  // position below `lowest` leaves the bar empty.
  void SetRange(int lowest, int highest);
  void SetPosition(int position);

  // "about 3 minutes left" for `done` of `total` steps taken in
  // `elapsedMs`; empty while too little is done to tell.
  static QString TimeLeftText(qint64 elapsedMs, int done, int total);

 signals:
  void CancelRequested();

 protected:
  // Escape or the close button ask to cancel; the run hides the window.
  void reject() override;

 private:
  void UpdateLabel();

  QLabel* stageLabel_;
  QProgressBar* progressBar_;
  QPushButton* cancelButton_;
  QString doing_;
  QString counted_;
  // The count as the run gives it, and how many of its steps are done.
  int lowest_ = 1;
  int highest_ = 0;
  int done_ = 0;
  QElapsedTimer clock_;
};

}  // namespace quorvel::ui

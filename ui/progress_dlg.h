// The small window with one progress bar that a lock run shows while it
// works, and a Cancel button that stops the run between two files.
#pragma once

#include <QDialog>

class QProgressBar;
class QPushButton;

namespace quorvel::ui {

class CProgressDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CProgressDlg(QWidget* owner);

  QProgressBar* progressBar() const { return progressBar_; }
  QPushButton* cancelButton() const { return cancelButton_; }

  // Shows the window centred over its owner, Cancel enabled again.
  void ShowOverOwner();

 signals:
  void CancelRequested();

 protected:
  // Escape or the close button ask to cancel; the run hides the window.
  void reject() override;

 private:
  QProgressBar* progressBar_;
  QPushButton* cancelButton_;
};

}  // namespace quorvel::ui

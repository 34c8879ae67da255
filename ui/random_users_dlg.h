// The "Random users setting" dialog: how many accounts to make up and how
// long their user IDs and passwords are. OK takes only whole numbers within
// the ranges the core accepts.
#pragma once

#include <QDialog>

class QLineEdit;

namespace quorvel::ui {

class CRandomUsersDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CRandomUsersDlg(QWidget* parent = nullptr);

  int randomUserCount = 20;
  int randomUserIdLength = 10;
  int randomPasswordLength = 20;

  int exec() override;
  // Reads the three fields in order; the first one that does not hold a
  // number within its range is refused with a message and made active, and
  // the dialog stays open.
  void accept() override;

 private:
  QLineEdit* userCountEdit_;
  QLineEdit* userLengthEdit_;
  QLineEdit* passwordLengthEdit_;
};

}  // namespace quorvel::ui

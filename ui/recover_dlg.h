// The Recover dialog: for pages whose backups are gone. It takes one
// account's user ID and password (the password alone in single password
// mode) that the Lock page's recover run opens the listed pages with, to
// turn each back into what was locked.
#pragma once

#include <QDialog>

#include "engine/recover_run.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace quorvel::ui {

class CRecoverDlg : public QDialog {
  Q_OBJECT

 public:
  CRecoverDlg(bool singlePasswordMode, std::size_t pageCount, QWidget* parent = nullptr);

  // The account typed; valid once the dialog was accepted.
  RecoverAccount Account() const;

  QLineEdit* userIdEdit() const { return userIdEdit_; }
  QLineEdit* passwordEdit() const { return passwordEdit_; }
  QCheckBox* showPasswordCheck() const { return showPasswordCheck_; }
  QLabel* problemLabel() const { return problemLabel_; }

  // Refuses an empty user ID or password, saying so.
  void accept() override;

 private:
  bool singlePasswordMode_;
  QLineEdit* userIdEdit_;
  QLineEdit* passwordEdit_;
  QCheckBox* showPasswordCheck_;
  QLabel* problemLabel_;
};

}  // namespace quorvel::ui

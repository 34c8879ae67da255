// The "User Account" dialog: one account's user ID, password, e-mail and
// notes, or, with "Create random users" checked, how many accounts to make
// up at random (chosen in the "Random users setting" dialog).
#pragma once

#include <QDialog>
#include <QString>

#include "engine/project_data.h"

class QCheckBox;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel::ui {

class CUserAccountDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CUserAccountDlg(QWidget* parent = nullptr);

  // Shown in the controls when the dialog opens and read back on OK.
  QString userId;
  QString password;
  QString email;
  QString notes;
  bool createRandomUsers = false;

  // The random accounts asked for; every dialog starts from 20, 10 and 20.
  int randomUserCount = 20;
  int randomUserIdLength = 10;
  int randomPasswordLength = 20;

  void SetAccount(const UserItem& account);
  UserItem Account() const;

  int exec() override;
  void accept() override;

 private:
  void OnCreateRandomUsersClicked();
  void OnSettingClicked();
  void UpdateEnabledFields();
  void UpdatePasswordWarning();

  QFormLayout* form_;
  QLineEdit* userIdEdit_;
  QLineEdit* passwordEdit_;
  QLineEdit* emailEdit_;
  QPlainTextEdit* notesEdit_;
  QCheckBox* createRandomCheck_;
  QPushButton* settingButton_;
  QWidget* passwordWarning_;
};

}  // namespace quorvel::ui

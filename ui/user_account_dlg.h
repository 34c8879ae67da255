// The "User Account" dialog: one account's user ID, password, e-mail and
// notes, or, with "Create random users" checked, how many accounts to make
// up at random (chosen in the "Random users setting" dialog). OK takes an
// account only with a user ID and a password, and only when no other account
// of the list has that user ID; the password is masked unless the user asks
// to see it.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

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
  // The accounts already listed, against which OK checks the user ID;
  // `editedRow` is the account being edited (-1 for a new one), which may
  // keep its own ID. The list must outlive the dialog.
  void SetListedAccounts(const std::vector<UserItem>* listed, int editedRow);
  UserItem Account() const;

  int exec() override;
  void accept() override;

 private:
  void OnCreateRandomUsersClicked();
  void OnSettingClicked();
  void UpdateEnabledFields();
  void UpdatePasswordWarning();
  // Why OK cannot take the typed account; empty when it can. Moves the
  // focus to the field at fault.
  QString Refusal();

  QFormLayout* form_;
  QLineEdit* userIdEdit_;
  QLineEdit* passwordEdit_;
  QLineEdit* emailEdit_;
  QPlainTextEdit* notesEdit_;
  QCheckBox* createRandomCheck_;
  QPushButton* settingButton_;
  QCheckBox* showPasswordCheck_;
  const std::vector<UserItem>* listed_ = nullptr;
  int editedRow_ = -1;
  QWidget* passwordWarning_;
};

}  // namespace quorvel::ui

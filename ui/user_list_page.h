// The User/Password page: who may open the protected pages. Either a list
// of accounts (CProjectData::users), added and edited in the User Account
// dialog, made up at random in bulk, or imported from and exported to user
// list files (buttons, and the list's context menu); or, in single password
// mode, one shared password. Passwords are masked until "Show passwords" is
// checked; removals and additions are taken back with Ctrl+Z.
#pragma once

#include <vector>

#include "ui/row_undo.h"
#include "ui/wizard_page.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;

namespace quorvel::ui {

class CUserListModel;

class CUserListPage : public CWizardPage {
  Q_OBJECT

 public:
  CUserListPage(WizardContext& context, QWidget* parent = nullptr);

  // Shows the loaded project's accounts, shared password and mode.
  void ProjectLoaded() override;

  // The commands of the page.
  void AddUser();
  void EditUser();
  void RemoveSelectedRows();
  // Asks first; Ctrl+Z brings the rows back.
  void RemoveAll();
  // Takes back the last addition or removal.
  void Undo();
  void SetSinglePasswordMode(bool on);
  void ImportUsers();
  // Warns that the file holds every password in clear text, then writes it
  // readable by its owner only.
  void ExportUsers();
  // Asks how many accounts to make up ("Random users setting") and adds them.
  void CreateRandomUsers();
  void SetPasswordsShown(bool shown);

  // Appends `count` accounts made up at random. The window keeps repainting
  // and takes no other input while a large number is made.
  void AddRandomUsers(int count, int userIdLength, int passwordLength);

  QTreeView* userList() const { return userList_; }
  CUserListModel* userModel() const { return userModel_; }
  QCheckBox* singlePasswordCheck() const { return singlePasswordCheck_; }
  QLineEdit* singlePasswordEdit() const { return singlePasswordEdit_; }
  QLineEdit* filterEdit() const { return filterEdit_; }
  QCheckBox* showPasswordsCheck() const { return showPasswordsCheck_; }
  QLabel* countLabel() const { return countLabel_; }
  QMenu* contextMenu() const { return contextMenu_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowContextMenu(const QPoint& position);
  void OnSinglePasswordEdited(const QString& text);
  void UpdateSinglePasswordWarning();
  void UpdateButtons();
  void UpdateCount();
  void Appended(std::vector<UserItem> users);

  QPushButton* addUserButton_;
  QPushButton* editUserButton_;
  QPushButton* removeUserButton_;
  QPushButton* removeAllButton_;
  QPushButton* importButton_;
  QPushButton* exportButton_;
  QPushButton* randomButton_;
  QLineEdit* filterEdit_;
  QLabel* countLabel_;
  QCheckBox* showPasswordsCheck_;
  QTreeView* userList_;
  CUserListModel* userModel_;
  QCheckBox* singlePasswordCheck_;
  QLabel* singlePasswordLabel_;
  QLineEdit* singlePasswordEdit_;
  QLabel* singlePasswordWarning_;
  QWidget* singlePasswordFill_;
  QMenu* contextMenu_;
  QAction* importAction_;
  QAction* exportAction_;
  RowUndo<UserItem> undo_;
};

}  // namespace quorvel::ui

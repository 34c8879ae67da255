/*
 * Builds the User/Password wizard page around a tree view over a model subclass that flags
 * passwords too long to lock with. Every command (add, edit, remove, import, random generation)
 * changes the project's accounts through that model. The model's signals then both refresh the
 * buttons and the count and mark the project edited. Additions and removals are recorded in a
 * RowUndo so that Ctrl+Z can take back the latest one. Single password mode hides the list
 * controls and keeps one shared password in the project. Large random batches are made on a worker
 * thread behind a busy box that cannot be dismissed.
 */
#include "ui/user_list_page.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "engine/random_users.h"
#include "engine/user_list_file.h"
#include "engine/user_list_text.h"
#include "ui/background_work.h"
#include "ui/file_dialogs.h"
#include "ui/flat_button.h"
#include "ui/icons.h"
#include "ui/list_views.h"
#include "ui/message_box.h"
#include "ui/random_users_dlg.h"
#include "ui/text_convert.h"
#include "ui/user_account_dlg.h"
#include "ui/user_list_model.h"

namespace quorvel::ui {
namespace {

// Qt file-dialog filter syntax: entries separated by ";;".
const char kUserListFilters[] = "Text Files(*.txt);;All Files(*)";
const char kPasswordTooLong[] = "The password is longer than 128 bytes! Pages cannot be locked with it.";

// Up to this many random accounts are made at once; more are made on a
// worker thread while the window keeps repainting.
constexpr int kRandomUsersMadeAtOnce = 2000;
// How many affected accounts the export warning names.
constexpr int kNamedAccounts = 10;

// Restores the cursor on every way out of the scope, including the early returns after a failed
// read or write.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The accounts with a mark on passwords that no lock run can take, so the
// user learns of them before pressing Lock.
class MarkedUserListModel : public CUserListModel {
 public:
  MarkedUserListModel(std::vector<UserItem>& rows, QObject* parent)
      : CUserListModel(rows, parent), warningIcon_(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)) {}

  QVariant data(const QModelIndex& index, int role) const override {
    // The mark depends only on the password's size compared with kMaxPasswordBytes. The row check
    // guards against indexes that outlive removed rows.
    if (index.isValid() && index.column() == kPassword && index.row() < rowCount() &&
        Row(index.row()).password.size() > kMaxPasswordBytes) {
      if (role == Qt::DecorationRole) return warningIcon_;
      if (role == Qt::ToolTipRole) return QString(kPasswordTooLong);
    }
    // Every other role and cell falls through, so masking and the user icon still apply to marked
    // rows.
    return CUserListModel::data(index, role);
  }

 private:
  QIcon warningIcon_;
};

// The busy box shown while many random accounts are made. It stays up until
// they are all made: Escape and the close button would give the window back
// to the user while the accounts are still on their way into the list.
class BusyBox : public QProgressDialog {
 public:
  // A range of 0 to 0 turns the bar into a busy indicator, and a null cancel text means no cancel
  // button. A minimum duration of 0 shows the box at once, and with autoClose and autoReset off it
  // stays up until its scope ends.
  BusyBox(const QString& text, QWidget* parent) : QProgressDialog(text, QString(), 0, 0, parent) {
    setObjectName("randomUsersProgress");
    setWindowTitle(kCaption);
    setWindowModality(Qt::ApplicationModal);
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
  }
  // An empty override makes Escape do nothing.
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

QPushButton* FlatButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = new CFlatButton(text, parent);
  button->setObjectName(name);
  return button;
}

// refused holds indexes into users. Up to kNamedAccounts of them are named, with row numbers
// counted from 1. Example: 13 refused accounts give 10 named lines and "... and 3 more".
QString ExportWarning(const std::vector<UserItem>& users, const std::vector<std::size_t>& refused) {
  QString text = refused.size() == 1
                     ? QString("One account cannot be written to a user list file exactly as it is: imported "
                               "again, it would come back changed or not at all.")
                     : QString("%1 accounts cannot be written to a user list file exactly as they are: imported "
                               "again, they would come back changed or not at all.")
                           .arg(refused.size());
  text += " The file cannot hold a line break in a field, white space at the end of a field, an empty user ID, "
          "or double quotes that break up the fields.\n";
  for (std::size_t i = 0; i < refused.size() && i < kNamedAccounts; ++i) {
    const UserItem& user = users[refused[i]];
    // simplified() collapses line breaks and runs of white space, so an odd user ID cannot break
    // up the message.
    QString name = ToQt(user.userId).simplified();
    if (name.isEmpty()) name = "(no user ID)";
    text += QString("\nRow %1: %2").arg(refused[i] + 1).arg(name);
  }
  if (refused.size() > kNamedAccounts) text += QString("\n... and %1 more").arg(refused.size() - kNamedAccounts);
  text += "\n\nExport all the same?";
  return text;
}

QString Accounts(qsizetype count) {
  // %L1 uses the locale's digit grouping, e.g. 2500 becomes "2,500 accounts" in an English locale.
  return count == 1 ? QString("1 account") : QString("%L1 accounts").arg(count);
}

}  // namespace

CUserListPage::CUserListPage(WizardContext& context, QWidget* parent) : CWizardPage(context, parent) {
  setObjectName("userListPage");
  addUserButton_ = FlatButton("addUserButton", "&Add user...", this);
  editUserButton_ = FlatButton("editUserButton", "&Edit user...", this);
  removeUserButton_ = FlatButton("removeUserButton", "&Remove user", this);
  removeAllButton_ = FlatButton("removeAllUsersButton", "Remove a&ll", this);
  removeUserButton_->setToolTip("Removes the selected accounts (Delete); Ctrl+Z brings them back.");
  removeAllButton_->setToolTip("Removes every account; Ctrl+Z brings them back.");
  importButton_ = FlatButton("importUsersButton", "&Import...", this);
  importButton_->setToolTip("Adds the accounts of a user list file (one account a line).");
  exportButton_ = FlatButton("exportUsersButton", "Expor&t...", this);
  exportButton_->setToolTip("Writes the accounts, passwords included, to a user list file.");
  randomButton_ = FlatButton("randomUsersButton", "Ran&dom users...", this);
  randomButton_->setToolTip("Adds accounts with user IDs and passwords made up at random.");
  filterEdit_ = new QLineEdit(this);
  filterEdit_->setObjectName("userFilterEdit");
  filterEdit_->setPlaceholderText("Filter");
  filterEdit_->setAccessibleName("Show only the accounts that hold");
  showPasswordsCheck_ = new QCheckBox("Sh&ow passwords", this);
  showPasswordsCheck_->setObjectName("showPasswordsCheck");
  countLabel_ = new QLabel(this);
  countLabel_->setObjectName("userCountLabel");

  // The model works on project().users itself, so every change through it edits the project.
  userModel_ = new MarkedUserListModel(project().users, this);
  userModel_->SetRowIcon(icons::User());
  userList_ = new QTreeView(this);
  userList_->setObjectName("userList");
  userList_->setAccessibleName("User accounts");
  ShowFiltered(userList_, userModel_, filterEdit_);
  SetUpReportList(userList_);
  AutoSizeColumns(userList_);
  userList_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The viewport receives the mouse events; see eventFilter for double clicks.
  userList_->viewport()->installEventFilter(this);

  contextMenu_ = new QMenu(this);
  contextMenu_->setObjectName("userContextMenu");
  importAction_ = contextMenu_->addAction("&Import...", this, &CUserListPage::ImportUsers);
  importAction_->setObjectName("importAction");
  exportAction_ = contextMenu_->addAction("&Export...", this, &CUserListPage::ExportUsers);
  exportAction_->setObjectName("exportAction");

  singlePasswordCheck_ = new QCheckBox("&Single password mode", this);
  singlePasswordCheck_->setObjectName("singlePasswordCheck");
  singlePasswordLabel_ = new QLabel("Pass&word:", this);
  singlePasswordLabel_->setObjectName("singlePasswordLabel");
  singlePasswordEdit_ = new QLineEdit(this);
  singlePasswordEdit_->setObjectName("singlePasswordEdit");
  // Caps typed text at kMaxSinglePassword characters; OnSinglePasswordEdited truncates to the same
  // limit.
  singlePasswordEdit_->setMaxLength(static_cast<int>(kMaxSinglePassword));
  singlePasswordEdit_->setEchoMode(QLineEdit::Password);
  singlePasswordLabel_->setBuddy(singlePasswordEdit_);
  singlePasswordWarning_ = new QLabel(kPasswordTooLong, this);
  singlePasswordWarning_->setObjectName("singlePasswordWarning");
  singlePasswordWarning_->setWordWrap(true);
  QPalette palette = singlePasswordWarning_->palette();
  palette.setColor(QPalette::WindowText, QColor(170, 0, 0));
  singlePasswordWarning_->setPalette(palette);
  // Takes the list's room while single password mode hides the list.
  singlePasswordFill_ = new QWidget(this);
  singlePasswordFill_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {addUserButton_, editUserButton_, removeUserButton_, removeAllButton_}) {
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  buttons->addWidget(filterEdit_);
  auto* files = new QHBoxLayout;
  for (QPushButton* button : {importButton_, exportButton_, randomButton_}) files->addWidget(button);
  files->addStretch(1);
  files->addWidget(countLabel_);
  auto* password = new QHBoxLayout;
  password->addWidget(singlePasswordLabel_);
  password->addWidget(singlePasswordEdit_, 1);
  // Top to bottom: the command row, the list, the file row, the checks, the password row, the
  // warning and the filler. The list and the filler both stretch, and only one of them is visible
  // at a time.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(userList_, 1);
  layout->addLayout(files);
  auto* checks = new QHBoxLayout;
  checks->addWidget(singlePasswordCheck_);
  checks->addSpacing(fontMetrics().averageCharWidth() * 4);
  checks->addWidget(showPasswordsCheck_);
  checks->addStretch(1);
  layout->addLayout(checks);
  layout->addLayout(password);
  layout->addWidget(singlePasswordWarning_);
  layout->addWidget(singlePasswordFill_, 1);

  // These stay hidden until SetSinglePasswordMode(true) shows them.
  singlePasswordLabel_->hide();
  singlePasswordEdit_->hide();
  singlePasswordWarning_->hide();
  singlePasswordFill_->hide();

  connect(addUserButton_, &QPushButton::clicked, this, &CUserListPage::AddUser);
  connect(editUserButton_, &QPushButton::clicked, this, &CUserListPage::EditUser);
  connect(removeUserButton_, &QPushButton::clicked, this, &CUserListPage::RemoveSelectedRows);
  connect(removeAllButton_, &QPushButton::clicked, this, &CUserListPage::RemoveAll);
  connect(singlePasswordCheck_, &QCheckBox::clicked, this, &CUserListPage::SetSinglePasswordMode);
  connect(singlePasswordEdit_, &QLineEdit::textChanged, this, &CUserListPage::OnSinglePasswordEdited);
  connect(userList_, &QTreeView::customContextMenuRequested, this, &CUserListPage::ShowContextMenu);
  // Any change to the accounts marks the project edited.
  connect(userModel_, &QAbstractItemModel::rowsInserted, this, &CWizardPage::ProjectEdited);
  connect(userModel_, &QAbstractItemModel::rowsRemoved, this, &CWizardPage::ProjectEdited);
  connect(userModel_, &QAbstractItemModel::modelReset, this, &CWizardPage::ProjectEdited);
  connect(userModel_, &QAbstractItemModel::dataChanged, this, &CWizardPage::ProjectEdited);
  connect(singlePasswordCheck_, &QCheckBox::toggled, this, &CWizardPage::ProjectEdited);
  connect(singlePasswordEdit_, &QLineEdit::textChanged, this, &CWizardPage::ProjectEdited);
  connect(importButton_, &QPushButton::clicked, this, &CUserListPage::ImportUsers);
  connect(exportButton_, &QPushButton::clicked, this, &CUserListPage::ExportUsers);
  connect(randomButton_, &QPushButton::clicked, this, &CUserListPage::CreateRandomUsers);
  connect(showPasswordsCheck_, &QCheckBox::toggled, this, &CUserListPage::SetPasswordsShown);
  // Only structural changes alter the count and which buttons apply; plain dataChanged does not,
  // so it is left out here.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(userModel_, signal, this, [this]() {
      UpdateButtons();
      UpdateCount();
    });
  }
  connect(userModel_, &QAbstractItemModel::modelReset, this, [this]() {
    UpdateButtons();
    UpdateCount();
  });
  connect(userList_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CUserListPage::UpdateButtons);
  // Delete acts only while the list has focus, whereas Undo works anywhere on the page.
  auto* remove = new QShortcut(QKeySequence::Delete, userList_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(remove, &QShortcut::activated, this, &CUserListPage::RemoveSelectedRows);
  auto* undo = new QShortcut(QKeySequence::Undo, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(undo, &QShortcut::activated, this, &CUserListPage::Undo);
  UpdateButtons();
  UpdateCount();
}

void CUserListPage::UpdateButtons() {
  // Edit and remove need a selection; remove all and export need at least one row.
  const bool any = userModel_->rowCount() > 0;
  const bool selected = userList_->selectionModel()->hasSelection();
  editUserButton_->setEnabled(selected);
  removeUserButton_->setEnabled(selected);
  removeAllButton_->setEnabled(any);
  exportButton_->setEnabled(any);
  exportAction_->setEnabled(any);
}

void CUserListPage::UpdateCount() { countLabel_->setText(Accounts(userModel_->rowCount()) + " in the list."); }

// Also connected to the box's toggled signal. setChecked emits only on a real change, so the
// second call this causes is a no-op. Column widths are refitted because masked and clear
// passwords differ in width.
void CUserListPage::SetPasswordsShown(bool shown) {
  showPasswordsCheck_->setChecked(shown);
  userModel_->SetPasswordsShown(shown);
  singlePasswordEdit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  AutoSizeColumns(userList_);
}

void CUserListPage::Appended(std::vector<UserItem> users) {
  // Taken before appending, so the undo step covers exactly the new rows. Example: 7 rows plus 3
  // gives Added(7, 3), and Undo then removes rows 7 to 9.
  const int first = userModel_->rowCount();
  const int count = static_cast<int>(users.size());
  AppendInParts(*userModel_, std::move(users));
  undo_.Added(first, count);
}

void CUserListPage::Undo() {
  std::optional<RowUndo<UserItem>::Step> step = undo_.Take();
  if (!step) return;
  // An addition is taken back by removing its recorded range; a removal by putting its rows back
  // at their old positions.
  if (step->added) {
    userModel_->RemoveRange(step->first, step->count);
  } else {
    userModel_->Reinsert(std::move(step->removed));
  }
  AutoSizeColumns(userList_);
}

void CUserListPage::CreateRandomUsers() {
  CRandomUsersDlg settings(this);
  if (settings.exec() != QDialog::Accepted) return;
  AddRandomUsers(settings.randomUserCount, settings.randomUserIdLength, settings.randomPasswordLength);
}

// Returning true keeps the view from handling the double click as well.
bool CUserListPage::eventFilter(QObject* watched, QEvent* event) {
  // A double click anywhere in the list, on a row or below the rows.
  if (watched == userList_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    EditUser();
    return true;
  }
  return CWizardPage::eventFilter(watched, event);
}

void CUserListPage::ProjectLoaded() {
  // Undo steps refer to the rows of the previous project, so they are dropped.
  undo_.Clear();
  userModel_->Reload();
  AutoSizeColumns(userList_);
  singlePasswordEdit_->setText(ToQt(project().singlePassword));
  // Runs after the text is set, so the warning it updates sees the loaded password.
  SetSinglePasswordMode(project().singlePasswordMode);
}

void CUserListPage::AddUser() {
  CUserAccountDlg dialog(this);
  // -1 marks a new account, whose user ID must differ from every listed one.
  dialog.SetListedAccounts(&project().users, -1);
  if (dialog.exec() != QDialog::Accepted) return;
  // The dialog can ask for random accounts instead, in which case the typed account is not added.
  if (dialog.createRandomUsers) {
    AddRandomUsers(dialog.randomUserCount, dialog.randomUserIdLength, dialog.randomPasswordLength);
    return;
  }
  Appended({dialog.Account()});
  AutoSizeColumns(userList_);
}

void CUserListPage::EditUser() {
  if (userModel_->rowCount() == 0) return;
  const QList<int> selected = SelectedRows(userList_);
  if (selected.isEmpty()) {
    MessageBox::Warning(this, "Please select a user!");
    return;
  }
  // Only the first selected row is edited.
  const int row = selected.first();
  CUserAccountDlg dialog(this);
  dialog.SetAccount(userModel_->Row(row));
  // Passing the row lets the account keep its own user ID.
  dialog.SetListedAccounts(&project().users, row);
  if (dialog.exec() != QDialog::Accepted) return;
  if (dialog.createRandomUsers) {
    AddRandomUsers(dialog.randomUserCount, dialog.randomUserIdLength, dialog.randomPasswordLength);
    return;
  }
  userModel_->Replace(row, dialog.Account());
  AutoSizeColumns(userList_);
}

void CUserListPage::RemoveSelectedRows() {
  if (userModel_->rowCount() == 0) return;
  // RemoveRows drops duplicate and out-of-range rows; the rows it returns become the undo step.
  undo_.Removed(userModel_->RemoveRows(SelectedRows(userList_)));
  AutoSizeColumns(userList_);
}

void CUserListPage::RemoveAll() {
  const int count = userModel_->rowCount();
  if (count == 0) return;
  if (MessageBox::Show(this, MessageBox::Kind::kQuestion,
                       "Remove all " + Accounts(count) + " from the list? Ctrl+Z puts them back.",
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // Every row is recorded with its position before Clear, so Reinsert can restore the whole list
  // in order.
  RowUndo<UserItem>::RemovedRows removed;
  removed.reserve(static_cast<std::size_t>(count));
  for (int row = 0; row < count; ++row) removed.emplace_back(row, userModel_->Row(row));
  userModel_->Clear();
  undo_.Removed(std::move(removed));
}

void CUserListPage::AddRandomUsers(int count, int userIdLength, int passwordLength) {
  std::vector<UserItem> users;
  // Example: 2000 accounts are made right here, while 2001 go to the worker thread.
  if (count <= kRandomUsersMadeAtOnce) {
    users = RandomUsers(count, userIdLength, passwordLength);
  } else {
    // A modal busy box keeps every other input away from the window while
    // the worker makes the accounts; the window goes on repainting.
    BusyBox busy("Making up user accounts...", this);
    busy.show();
    QFutureWatcher<std::vector<UserItem>> watcher;
    QEventLoop loop;
    // The local loop keeps events flowing until the worker finishes. The isFinished check skips
    // the loop when the run has already ended.
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(RandomUsers, count, userIdLength, passwordLength));
    if (!watcher.isFinished()) loop.exec();
    users = watcher.result();
  }
  // Appending a large batch can take a while, so the wait cursor covers it.
  WaitCursor wait;
  Appended(std::move(users));
  AutoSizeColumns(userList_);
}

void CUserListPage::SetSinglePasswordMode(bool on) {
  project().singlePasswordMode = on;
  singlePasswordCheck_->setChecked(on);
  // The list controls hide in this mode; the accounts themselves stay in the project.
  for (QWidget* widget : {static_cast<QWidget*>(addUserButton_), static_cast<QWidget*>(editUserButton_),
                          static_cast<QWidget*>(removeUserButton_), static_cast<QWidget*>(removeAllButton_),
                          static_cast<QWidget*>(userList_), static_cast<QWidget*>(importButton_),
                          static_cast<QWidget*>(exportButton_), static_cast<QWidget*>(randomButton_),
                          static_cast<QWidget*>(filterEdit_), static_cast<QWidget*>(countLabel_)}) {
    widget->setVisible(!on);
  }
  singlePasswordLabel_->setVisible(on);
  singlePasswordEdit_->setVisible(on);
  singlePasswordFill_->setVisible(on);
  UpdateSinglePasswordWarning();
  // When turned on, focus moves straight to the password field.
  if (on) singlePasswordEdit_->setFocus();
  // The mode is set only now, after the box's own signals went out.
  emit ProjectEdited();
}

void CUserListPage::OnSinglePasswordEdited(const QString& text) {
  // Truncated to kMaxSinglePassword characters before conversion, matching the field's maxLength.
  project().singlePassword = FromQt(text.left(static_cast<int>(kMaxSinglePassword)));
  UpdateSinglePasswordWarning();
}

void CUserListPage::UpdateSinglePasswordWarning() {
  // Compares the stored size after FromQt with kMaxPasswordBytes, so a password under the
  // character cap can still trip the warning. The warning shows only while single password mode is
  // on.
  singlePasswordWarning_->setVisible(project().singlePasswordMode &&
                                     project().singlePassword.size() > kMaxPasswordBytes);
}

void CUserListPage::ShowContextMenu(const QPoint& position) {
  // The requested position is in viewport coordinates, so it is mapped to global coordinates for
  // the menu.
  contextMenu_->exec(userList_->viewport()->mapToGlobal(position));
}

void CUserListPage::ImportUsers() {
  const QString path = FileDialogs::OpenFile(this, "Import Users", kUserListFilters, "txt");
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  WaitCursor wait;
  std::string problem;
  // A failed read adds nothing, and problem holds the reason shown to the user.
  std::optional<std::vector<UserItem>> users = ReadUserListFile(PathFromQt(path), &problem);
  if (!users) {
    MessageBox::Warning(this, "The user list could not be read from \"" + path + "\": " + ToQt(problem) +
                                  ".\n\nNo accounts were added.");
    return;
  }
  Appended(std::move(*users));
  AutoSizeColumns(userList_);
}

void CUserListPage::ExportUsers() {
  if (userModel_->rowCount() == 0) return;
  const std::vector<UserItem>& users = project().users;
  // The first confirmation is about the clear text and defaults to Ok.
  if (MessageBox::Show(this, MessageBox::Kind::kWarning,
                       "The user list file will hold every password in clear text: anyone who can read it can "
                       "open the protected pages. It is written readable by you only; keep it somewhere safe and "
                       "delete it when it is no longer needed.\n\nExport the " +
                           Accounts(userModel_->rowCount()) + "?",
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok) {
    return;
  }
  // UsersNotCarriedWhole lists the accounts the file would alter; this second confirmation
  // defaults to Cancel.
  const std::vector<std::size_t> refused = UsersNotCarriedWhole(users);
  if (!refused.empty() &&
      MessageBox::Show(this, MessageBox::Kind::kWarning, ExportWarning(users, refused),
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok) {
    return;
  }
  const QString path = FileDialogs::SaveFile(this, "Export Users", kUserListFilters, "txt");
  if (path.isEmpty()) return;
  WaitCursor wait;
  // A failed write is reported, and the list itself is left as it was.
  if (!WriteUserListFile(PathFromQt(path), users).ok()) {
    MessageBox::Warning(this, "The user list could not be written to \"" + path +
                                  "\". An earlier file of that name is left as it was.");
  }
}

}  // namespace quorvel::ui

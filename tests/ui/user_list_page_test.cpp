// The User/Password page with its account dialogs and user list files,
// driven through its real widgets on the offscreen platform.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QMessageBox>
#include <filesystem>

#include "engine/random_users.h"
#include "engine/user_list_file.h"
#include "engine/user_list_text.h"
#include "tests/ui/dialog_buttons.h"
#include "tests/ui/ui_test_support.h"
#include "ui/file_dialogs.h"
#include "ui/list_views.h"
#include "ui/message_box.h"
#include "ui/random_users_dlg.h"
#include "ui/user_account_dlg.h"
#include "ui/user_list_model.h"
#include "ui/user_list_page.h"

namespace quorvel::ui {
namespace {

using testing::TestAppFolder;
using testing::Child;
using testing::WhenModalShown;
using testing::Press;

// Joins the four fields with '|' so that one string compares a whole account. For example, {"bob",
// "pw", "", ""} gives "bob|pw||", and an empty field still keeps its place between the separators.
QString Text(const UserItem& user) {
  return QString::fromStdString(user.userId + "|" + user.password + "|" + user.email + "|" + user.notes);
}

// Keeps the order of the vector, so comparing two lists checks the row order as well as the
// accounts in it.
QStringList Texts(const std::vector<UserItem>& users) {
  QStringList texts;
  for (const UserItem& user : users) texts << Text(user);
  return texts;
}

// An empty string also passes: find_first_not_of then finds nothing and returns npos.
bool IsAlphanumeric(const std::string& text) {
  return text.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
         std::string::npos;
}

// Clears the selection first, so only the given rows end up selected. Selecting the column 0 index
// with the Rows flag marks whole rows, as a mouse click on a row would.
void SelectRows(QTreeView* view, const QList<int>& rows) {
  view->clearSelection();
  for (int row : rows) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// Fills the User Account dialog and presses OK.
void FillAccount(CUserAccountDlg* dialog, const UserItem& user) {
  // Every field is overwritten, empties included, so the dialog holds exactly the given account.
  // When the dialog refuses the account, it is still open after OK, and callers check that with
  // isVisible().
  Child<QLineEdit>(dialog, "userIdEdit")->setText(QString::fromStdString(user.userId));
  Child<QLineEdit>(dialog, "passwordEdit")->setText(QString::fromStdString(user.password));
  Child<QLineEdit>(dialog, "emailEdit")->setText(QString::fromStdString(user.email));
  Child<QPlainTextEdit>(dialog, "notesEdit")->setPlainText(QString::fromStdString(user.notes));
  Press(dialog, QDialogButtonBox::Ok);
}

// Checks "Create random users" in the account dialog and presses OK.
void AskForRandomUsers(CUserAccountDlg* dialog) {
  // click() toggles the box instead of setting it, so this turns the option on only when the box
  // starts unchecked.
  Child<QCheckBox>(dialog, "createRandomUsersCheck")->click();
  Press(dialog, QDialogButtonBox::Ok);
}

// Returns the count, the ID length and the password length, in the same order that
// SetRandomSettings takes them.
QStringList RandomSettingsShown(CRandomUsersDlg* dialog) {
  return {Child<QLineEdit>(dialog, "userCountEdit")->text(), Child<QLineEdit>(dialog, "userLengthEdit")->text(),
          Child<QLineEdit>(dialog, "passwordLengthEdit")->text()};
}

// Takes the values as text so that tests can type empty or out-of-range entries, which the dialog
// must refuse.
void SetRandomSettings(CRandomUsersDlg* dialog, const QString& count, const QString& idLength,
                       const QString& passwordLength) {
  Child<QLineEdit>(dialog, "userCountEdit")->setText(count);
  Child<QLineEdit>(dialog, "userLengthEdit")->setText(idLength);
  Child<QLineEdit>(dialog, "passwordLengthEdit")->setText(passwordLength);
}

}  // namespace

// QtTest runs each private slot as a test. It calls initTestCase once before all of them and init
// before each test function, including each data row.
class UserListPageTest : public QObject {
  Q_OBJECT

 private:
  // A fresh page over a fresh project for every test.
  struct Fixture {
    // The members are built in declaration order. The context reads folder.environment() and the
    // page takes the context, so moving either line above the one it uses would read an unbuilt
    // object.
    TestAppFolder folder;
    WizardContext context{CProjectData{}, folder.environment(), RunFunctions{}};
    CUserListPage page{context};

    // The page's model writes into this vector: rows added through userModel()->Append show up
    // here. The tests check the project data rather than only the view.
    std::vector<UserItem>& users() { return context.project.users; }
  };

 private slots:
  void initTestCase() { testing::InitUiTests(); }
  // Clears the recorded message boxes and file dialog requests, so that History() and Requests()
  // count only the calls made by the running test.
  void init() {
    MessageBox::ClearHistory();
    FileDialogs::ClearRequests();
  }

  void addsTypedAccounts() {
    Fixture f;
    const UserItem alice{"alice", "s3cret", "alice@example.org", "first line\nsecond line"};
    const UserItem bob{"bob", "pw", "", ""};
    for (const UserItem& typed : {alice, bob}) {
      // WhenModalShown must be registered before AddUser, because AddUser blocks in the modal
      // dialog until the handler presses a button.
      WhenModalShown<CUserAccountDlg>([&](CUserAccountDlg* d) { FillAccount(d, typed); });
      f.page.AddUser();
    }
    QCOMPARE(Texts(f.users()), (QStringList{Text(alice), Text(bob)}));
    // The notes column returns the newline unchanged, so multi-line notes reach the view intact.
    QCOMPARE(f.page.userModel()->index(0, CUserListModel::kNotes).data().toString(), "first line\nsecond line");
    QVERIFY(MessageBox::History().isEmpty());
  }

  // OK on an account the list cannot take keeps the dialog open, says why
  // and adds or changes nothing; the same ID on the row being edited is
  // that row's own.
  void accountDialogRefusesEmptyFieldsAndATakenUserId() {
    // In each case, -1 in editedRow means AddUser, and any other value selects that row and calls
    // EditUser. An empty refusal means OK must close the dialog and keep the typed account.
    struct Case {
      const char* name;
      UserItem typed;
      int editedRow;  // -1: Add user
      QString refusal;  // empty: accepted
    } cases[] = {
        {"empty dialog", {}, -1, "Please type a user ID."},
        {"no user ID", {"", "pw", "", ""}, -1, "Please type a user ID."},
        {"no password", {"carol", "", "c@example.org", ""}, -1, "Please type a password for \"carol\"."},
        {"taken ID", {"bob", "other", "", ""}, -1,
         "The user ID \"bob\" is already in the list (row 2). Each account needs a user ID of its own."},
        {"another row's ID on edit", {"bob", "x", "", ""}, 0,
         "The user ID \"bob\" is already in the list (row 2). Each account needs a user ID of its own."},
        {"same ID, other letter case", {"Bob", "x", "", ""}, -1, ""},
        {"own ID kept on edit", {"bob", "new", "", ""}, 1, ""},
    };
    // Each case gets a fresh fixture, so an account accepted in one case cannot make the ID check
    // fail in a later one. Every case starts from alice in row 1 and bob in row 2.
    for (const Case& c : cases) {
      Fixture f;
      f.page.userModel()->Append({{"alice", "1", "", ""}, {"bob", "2", "", ""}});
      const QStringList before = Texts(f.users());
      bool stayedOpen = false;
      WhenModalShown<CUserAccountDlg>([&](CUserAccountDlg* d) {
        FillAccount(d, c.typed);
        // Read right after OK: a still visible dialog means the page refused the account. Cancel
        // then closes it, so that AddUser or EditUser can return.
        stayedOpen = d->isVisible();
        if (stayedOpen) Press(d, QDialogButtonBox::Cancel);
      });
      if (c.editedRow < 0) {
        f.page.AddUser();
      } else {
        SelectRows(f.page.userList(), {c.editedRow});
        f.page.EditUser();
      }
      // An accepted account need only appear somewhere in the list: Add appends it, while Edit
      // replaces the row in place.
      if (c.refusal.isEmpty()) {
        QVERIFY2(!stayedOpen, c.name);
        QVERIFY2(MessageBox::History().isEmpty(), c.name);
        QVERIFY2(Texts(f.users()).contains(Text(c.typed)), c.name);
      } else {
        QVERIFY2(stayedOpen, c.name);
        // A refusal shows exactly one message, and the list must equal its state from before the
        // dialog.
        QCOMPARE(MessageBox::History().size(), 1);
        QCOMPARE(MessageBox::History().first().text, c.refusal);
        QCOMPARE(Texts(f.users()), before);
      }
      // init() runs once per test function and not once per case, so the loop clears the history
      // itself.
      MessageBox::ClearHistory();
    }
  }

  void cancelChangesNothing() {
    Fixture f;
    // The user ID is filled in before Cancel, so the test also shows that text typed into the
    // dialog is dropped.
    WhenModalShown<CUserAccountDlg>([](CUserAccountDlg* d) {
      Child<QLineEdit>(d, "userIdEdit")->setText("bob");
      Press(d, QDialogButtonBox::Cancel);
    });
    f.page.AddUser();
    QVERIFY(f.users().empty());
  }

  void editsTheFirstSelectedRow() {
    Fixture f;
    f.page.userModel()->Append({{"a", "1", "", ""}, {"b", "2", "", ""}, {"c", "3", "", ""}, {"d", "4", "", ""}});
    // The rows are selected in the order 3, 1, 2, yet the dialog below shows row 1 ("b", "2"). The
    // page edits the topmost selected row, not the first one added to the selection.
    SelectRows(f.page.userList(), {3, 1, 2});
    QStringList shown;
    WhenModalShown<CUserAccountDlg>([&](CUserAccountDlg* d) {
      shown << Child<QLineEdit>(d, "userIdEdit")->text() << Child<QLineEdit>(d, "passwordEdit")->text();
      FillAccount(d, {"b2", "new", "b@example.org", "n"});
    });
    f.page.EditUser();
    QCOMPARE(shown, (QStringList{"b", "2"}));
    // Only row 1 changes, and it keeps its position between "a" and "c".
    QCOMPARE(Texts(f.users()), (QStringList{"a|1||", "b2|new|b@example.org|n", "c|3||", "d|4||"}));
  }

  void editWithoutSelectionSaysSo() {
    Fixture f;
    // With no rows at all, EditUser returns without any warning.
    f.page.EditUser();  // an empty list: nothing at all
    QVERIFY(MessageBox::History().isEmpty());

    f.page.userModel()->Append({{"a", "1", "", ""}});
    // With rows present but none selected, the page warns instead of guessing a row.
    f.page.userList()->clearSelection();
    f.page.EditUser();
    QCOMPARE(MessageBox::History().size(), 1);
    QCOMPARE(MessageBox::History().first().text, "Please select a user!");
    QCOMPARE(MessageBox::History().first().caption, "Quorvel");
    QCOMPARE(MessageBox::History().first().kind, MessageBox::Kind::kWarning);
    QCOMPARE(Texts(f.users()), QStringList{"a|1||"});
  }

  void doubleClickBelowTheRowsEditsToo() {
    Fixture f;
    f.page.userModel()->Append({{"a", "1", "", ""}});
    // The page is shown and exposed so the viewport has a real height. With one row in a
    // 300-pixel-high page, the point 5 pixels above the viewport's bottom hits no row.
    f.page.resize(400, 300);
    f.page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.page));
    f.page.userList()->clearSelection();
    QWidget* viewport = f.page.userList()->viewport();
    // A double click on empty space asks for an edit with nothing selected, which gives the same
    // warning as the Edit button.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() - 5));
    QCOMPARE(MessageBox::History().size(), 1);
    QCOMPARE(MessageBox::History().first().text, "Please select a user!");
  }

  void editWithRandomUsersKeepsTheRowAndAppends() {
    Fixture f;
    f.page.userModel()->Append({{"a", "1", "", ""}, {"b", "2", "", ""}});
    SelectRows(f.page.userList(), {0});
    WhenModalShown<CUserAccountDlg>(AskForRandomUsers);
    f.page.EditUser();
    // Two rows plus 20 random accounts at the default settings make 22. Rows 0 and 1 are
    // unchanged, so the selected row is kept and the new accounts are appended.
    QCOMPARE(f.users().size(), 22u);
    QCOMPARE(Text(f.users()[0]), "a|1||");
    QCOMPARE(Text(f.users()[1]), "b|2||");
  }

  void removesSelectedRowsAndAllAfterAsking() {
    Fixture f;
    // On an empty list, neither command asks anything or changes anything.
    f.page.RemoveSelectedRows();  // empty list: nothing happens
    f.page.RemoveAll();
    QVERIFY(MessageBox::History().isEmpty());
    f.page.userModel()->Append({{"a", "", "", ""}, {"b", "", "", ""}, {"c", "", "", ""}, {"d", "", "", ""}});
    // Removing rows 0, 2 and 3 of a, b, c, d leaves only b. Removing selected rows never asks for
    // confirmation, as the empty history shows.
    SelectRows(f.page.userList(), {0, 2, 3});
    f.page.RemoveSelectedRows();
    QCOMPARE(Texts(f.users()), QStringList{"b|||"});
    f.page.userList()->clearSelection();
    f.page.RemoveSelectedRows();
    QCOMPARE(f.users().size(), 1u);
    QVERIFY(MessageBox::History().isEmpty());

    // Remove all asks first. With one account, the question uses the singular "account", and the
    // answer No keeps the list.
    MessageBox::SetNextAnswer(QMessageBox::No);
    f.page.RemoveAll();
    QCOMPARE(f.users().size(), 1u);
    QCOMPARE(MessageBox::History().size(), 1);
    QCOMPARE(MessageBox::History().first().kind, MessageBox::Kind::kQuestion);
    QCOMPARE(MessageBox::History().first().text, "Remove all 1 account from the list? Ctrl+Z puts them back.");
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    f.page.RemoveAll();
    QVERIFY(f.users().empty());
  }

  void randomUsersWithTheDefaultSettings() {
    Fixture f;
    WhenModalShown<CUserAccountDlg>(AskForRandomUsers);
    f.page.AddUser();
    // These are the default settings of 20 accounts, IDs of 10 characters and passwords of 20
    // characters, with no email or notes.
    QCOMPARE(f.users().size(), 20u);
    for (const UserItem& user : f.users()) {
      QCOMPARE(user.userId.size(), 10u);
      QCOMPARE(user.password.size(), 20u);
      QVERIFY(IsAlphanumeric(user.userId + user.password));
      QVERIFY(user.email.empty() && user.notes.empty());
    }
  }

  void randomUsersWithChosenSettingsAndFreshDefaultsNextTime() {
    Fixture f;
    QStringList firstShown, secondShown;
    bool fieldsDisabled = false;
    WhenModalShown<CUserAccountDlg>([&](CUserAccountDlg* d) {
      Child<QCheckBox>(d, "createRandomUsersCheck")->click();
      // Turning on random users disables the single-account fields and enables the settings
      // button.
      fieldsDisabled = !Child<QLineEdit>(d, "userIdEdit")->isEnabled() &&
                       !Child<QPlainTextEdit>(d, "notesEdit")->isEnabled() &&
                       Child<QPushButton>(d, "randomSettingButton")->isEnabled();
      // The settings dialog opens modally inside this handler, so the CRandomUsersDlg handler
      // below runs, and sets 5, 4 and 6, before OK is pressed here.
      Child<QPushButton>(d, "randomSettingButton")->click();
      Press(d, QDialogButtonBox::Ok);
    });
    WhenModalShown<CRandomUsersDlg>([&](CRandomUsersDlg* d) {
      firstShown = RandomSettingsShown(d);
      // 5 accounts with 4-character IDs and 6-character passwords, checked after AddUser returns.
      SetRandomSettings(d, "5", "4", "6");
      Press(d, QDialogButtonBox::Ok);
    });
    f.page.AddUser();
    QVERIFY(fieldsDisabled);
    QCOMPARE(firstShown, (QStringList{"20", "10", "20"}));
    QCOMPARE(f.users().size(), 5u);
    for (const UserItem& user : f.users()) {
      QCOMPARE(user.userId.size(), 4u);
      QCOMPARE(user.password.size(), 6u);
    }

    // A new account dialog starts from 20, 10 and 20 again; cancelling the
    // settings keeps them.
    WhenModalShown<CUserAccountDlg>([&](CUserAccountDlg* d) {
      Child<QCheckBox>(d, "createRandomUsersCheck")->click();
      Child<QPushButton>(d, "randomSettingButton")->click();
      Press(d, QDialogButtonBox::Ok);
    });
    WhenModalShown<CRandomUsersDlg>([&](CRandomUsersDlg* d) {
      secondShown = RandomSettingsShown(d);
      // These values are typed and then cancelled, so this round still makes 20 accounts with
      // 10-character IDs. That brings the list from 5 to 25.
      SetRandomSettings(d, "1", "1", "1");
      Press(d, QDialogButtonBox::Cancel);
    });
    f.page.AddUser();
    QCOMPARE(secondShown, (QStringList{"20", "10", "20"}));
    QCOMPARE(f.users().size(), 25u);
    QCOMPARE(f.users().back().userId.size(), 10u);
  }

  void randomSettingsRefuseWhatMakesNoSense_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("idLength");
    QTest::addColumn<QString>("passwordLength");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("activeField");
    // Each row gives the three inputs, the expected message and the field that must have focus
    // afterwards. The count must lie in 1 to 100000, and both lengths in 1 to 128. An empty count
    // gets a different message from an out-of-range one.
    QTest::newRow("empty count") << "" << "10" << "20" << "Please enter an integer." << "userCountEdit";
    QTest::newRow("no users") << "0" << "10" << "20" << "Please enter an integer between 1 and 100000."
                              << "userCountEdit";
    QTest::newRow("too many users") << "100001" << "10" << "20"
                                    << "Please enter an integer between 1 and 100000." << "userCountEdit";
    QTest::newRow("empty user IDs") << "5" << "0" << "20" << "Please enter an integer between 1 and 128."
                                    << "userLengthEdit";
    QTest::newRow("unlockable password") << "5" << "10" << "129"
                                         << "Please enter an integer between 1 and 128." << "passwordLengthEdit";
  }

  void randomSettingsRefuseWhatMakesNoSense() {
    QFETCH(QString, count);
    QFETCH(QString, idLength);
    QFETCH(QString, passwordLength);
    QFETCH(QString, message);
    QFETCH(QString, activeField);
    // The dialog is built directly, without the page, so only its own checking is exercised.
    CRandomUsersDlg dialog;
    bool stayedOpen = false;
    QString focused;
    WhenModalShown<CRandomUsersDlg>([&](CRandomUsersDlg* d) {
      SetRandomSettings(d, count, idLength, passwordLength);
      Press(d, QDialogButtonBox::Ok);
      stayedOpen = d->isVisible();
      // After a refusal, focus moves to the field at fault. A missing focus widget gives an empty
      // name and fails the compare below.
      focused = d->focusWidget() ? d->focusWidget()->objectName() : QString();
      Press(d, QDialogButtonBox::Cancel);
    });
    // The handler always ends with Cancel, so exec() returns Rejected even though OK was pressed
    // first.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(stayedOpen);
    QCOMPARE(focused, activeField);
    QCOMPARE(MessageBox::History().size(), 1);
    QCOMPARE(MessageBox::History().first().text, message);
  }

  void randomSettingsTakeOnlyDigits() {
    CRandomUsersDlg dialog;
    QLineEdit* count = Child<QLineEdit>(&dialog, "userCountEdit");
    count->clear();
    // Each character is typed separately and only the digits stay, so "1a2-3 4" becomes "1234".
    QTest::keyClicks(count, "1a2-3 4");
    QCOMPARE(count->text(), "1234");
  }

  void manyRandomUsersKeepTheWindowResponsive() {
    Fixture f;
    // A timer that fires while the accounts are made shows the event loop
    // kept running; the busy box keeps input away meanwhile.
    bool ranDuringTheCommand = false;
    // The box is probed only on the first tick that finds it, because the Escape and close() calls
    // are meant to run once.
    bool busyBoxShown = false;
    bool busyBoxStayedAfterEscape = false;
    QTimer probe;
    // A 0 ms timer fires only when the event loop processes events, so any tick during
    // AddRandomUsers shows that the loop kept running.
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      ranDuringTheCommand = true;
      QWidget* modal = QApplication::activeModalWidget();
      if (!busyBoxShown && modal && modal->objectName() == "randomUsersProgress") {
        busyBoxShown = true;
        // Escape and the close button cannot end the box early.
        QTest::keyClick(modal, Qt::Key_Escape);
        modal->close();
        busyBoxStayedAfterEscape = modal->isVisible();
      }
    });
    probe.start();
    // The arguments are the count, the ID length and the password length: 30000 accounts with
    // passwords of 5 characters, as checked below.
    f.page.AddRandomUsers(30000, 3, 5);
    probe.stop();
    QVERIFY(ranDuringTheCommand);
    QVERIFY(busyBoxShown);
    QVERIFY(busyBoxStayedAfterEscape);
    QCOMPARE(f.users().size(), 30000u);
    QCOMPARE(f.page.userModel()->rowCount(), 30000);
    QCOMPARE(f.users().back().password.size(), 5u);
    // Once the command is done, the busy box is gone and no modal widget is left.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void singlePasswordModeSwitchesTheControls() {
    Fixture f;
    f.page.userModel()->Append({{"a", "1", "", ""}});
    f.page.resize(500, 400);
    f.page.show();
    // The test waits for an active window, not just an exposed one, because the focus check below
    // needs keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&f.page));
    auto* check = f.page.singlePasswordCheck();
    auto* edit = f.page.singlePasswordEdit();
    auto* label = Child<QLabel>(&f.page, "singlePasswordLabel");
    const QList<QWidget*> listControls = {f.page.userList(), Child<QPushButton>(&f.page, "addUserButton"),
                                          Child<QPushButton>(&f.page, "editUserButton"),
                                          Child<QPushButton>(&f.page, "removeUserButton"),
                                          Child<QPushButton>(&f.page, "removeAllUsersButton")};
    QVERIFY(!label->isVisible() && !edit->isVisible());

    // The click lands 5 pixels from the left edge at half height, which is on the box's indicator.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    QVERIFY(f.context.project.singlePasswordMode);
    for (QWidget* widget : listControls) QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
    QVERIFY(label->isVisible() && edit->isVisible());
    // Switching the mode on moves focus to the password box, so the user can type at once.
    QCOMPARE(QApplication::focusWidget(), edit);

    // The project value follows every keystroke, including Backspace, with no separate apply step.
    QTest::keyClicks(edit, "pw");
    QCOMPARE(f.context.project.singlePassword, std::string("pw"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(f.context.project.singlePassword, std::string("p"));

    // Switching the mode off hides the password box but keeps the account list, which still holds
    // its one row.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    QVERIFY(!f.context.project.singlePasswordMode);
    for (QWidget* widget : listControls) QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
    QVERIFY(!label->isVisible() && !edit->isVisible());
    QCOMPARE(f.users().size(), 1u);
    // The password box keeps its text while hidden.
    QCOMPARE(edit->text(), "p");
    QCOMPARE(f.context.project.singlePassword, std::string("p"));
  }

  void sharedPasswordKeepsItsFirst255Characters() {
    Fixture f;
    f.page.SetSinglePasswordMode(true);
    // 300 characters whose first three are "abc". The project keeps the first 255, which the "abc"
    // prefix shows to be the front of the text and not the end.
    const QString typed = QString(300, 'x').replace(0, 3, "abc");
    QTest::keyClicks(f.page.singlePasswordEdit(), typed);
    QCOMPARE(f.context.project.singlePassword, typed.left(255).toStdString());
    // A password of 255 bytes cannot be locked: the page says so.
    QVERIFY(Child<QLabel>(&f.page, "singlePasswordWarning")->isVisibleTo(&f.page));
    f.page.singlePasswordEdit()->setText("short");
    QVERIFY(!Child<QLabel>(&f.page, "singlePasswordWarning")->isVisibleTo(&f.page));
  }

  void overlongPasswordsAreMarked() {
    Fixture f;
    // 128 bytes is the limit: the 128-byte password gets no mark, and the 129-byte one gets an
    // icon and a tooltip naming the limit.
    f.page.userModel()->Append({{"ok", std::string(128, 'p'), "", ""}, {"long", std::string(129, 'p'), "", ""}});
    CUserListModel* model = f.page.userModel();
    QVERIFY(model->index(0, CUserListModel::kPassword).data(Qt::DecorationRole).isNull());
    QVERIFY(!model->index(1, CUserListModel::kPassword).data(Qt::DecorationRole).isNull());
    QVERIFY(model->index(1, CUserListModel::kPassword).data(Qt::ToolTipRole).toString().contains("128 bytes"));
    // The row still shows its texts and the user icon.
    QCOMPARE(model->index(1, CUserListModel::kUserId).data().toString(), "long");
    QVERIFY(!model->index(1, CUserListModel::kUserId).data(Qt::DecorationRole).isNull());
  }

  void contextMenuOffersImportAndExport() {
    Fixture f;
    QStringList texts;
    // Removing '&' drops the mnemonic markers, so the compare sees only the visible menu texts.
    for (QAction* action : f.page.contextMenu()->actions()) texts << action->text().remove('&');
    QCOMPARE(texts, (QStringList{"Import...", "Export..."}));
  }

  void importsTheWorkedExamples() {
    Fixture f;
    const std::string file = f.folder.Work("users.txt");
    // Nine lines import as seven accounts. The two-field line gives ID and notes, and the
    // three-field line gives ID, password and notes. The five-field line drops its fourth field,
    // and trailing spaces are trimmed from "bob  " and "pw2  ". The lone "alice" and the line with
    // no ID are skipped. The quoted ID keeps its comma, and the LF-only line and the unterminated
    // last line still count.
    testing::WriteFile(file,
                                "alice,pw1,mail1,note1\r\n"
                                "alice,pw1\r\n"
                                "alice,pw1,mail1\r\n"
                                "alice,pw1,mail1,x,note1\r\n"
                                "bob  ,pw2  ,m,n\r\n"
                                "alice\r\n"
                                ",pw1,mail1,note1\r\n"
                                "\"smith, john\",pw1,,\n"
                                "last,line,without,end");
    f.page.userModel()->Append({{"kept", "", "", ""}});
    FileDialogs::SetNextAnswer(QString::fromStdString(file));
    f.page.ImportUsers();
    // The earlier row "kept" stays first, so import appends instead of replacing.
    QCOMPARE(Texts(f.users()), (QStringList{"kept|||", "alice|pw1|mail1|note1", "alice|||pw1", "alice|pw1||mail1",
                                            "alice|pw1|mail1|note1", "bob|pw2|m|n", "smith, john|pw1||",
                                            "last|line|without|end"}));
    QCOMPARE(f.page.userModel()->rowCount(), 8);
    const FileDialogs::Request request = FileDialogs::Requests().last();
    QCOMPARE(request.kind, FileDialogs::Kind::kOpenFile);
    QCOMPARE(request.filters, "Text Files(*.txt);;All Files(*)");
    QCOMPARE(request.defaultSuffix, "txt");

    // Importing the same file again lists its accounts twice.
    FileDialogs::SetNextAnswer(QString::fromStdString(file));
    f.page.ImportUsers();
    // Nothing merges duplicates: 8 rows plus the same 7 again make 15.
    QCOMPARE(f.users().size(), 15u);
  }

  void importCancelledOrUnreadable() {
    Fixture f;
    // With no answer queued, the file dialog returns nothing, and the page reads nothing and
    // reports nothing.
    f.page.ImportUsers();  // no answer queued: the dialog is cancelled
    QVERIFY(f.users().empty());
    QVERIFY(MessageBox::History().isEmpty());

    FileDialogs::SetNextAnswer(QString::fromStdString(f.folder.Work("missing.txt")));
    f.page.ImportUsers();
    QVERIFY(f.users().empty());
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY(MessageBox::History().first().text.contains("missing.txt"));

    // A quote left open would drop the later lines: the whole file is
    // refused, naming the line.
    const std::string open = f.folder.Work("open-quote.txt");
    testing::WriteFile(open, "alice,pw,,\r\nbob,pw,,6\" tall\r\ncarol,pw,,\r\n");
    FileDialogs::SetNextAnswer(QString::fromStdString(open));
    f.page.ImportUsers();
    QVERIFY(f.users().empty());
    // The count is 2 because the missing-file message from above is still in the history.
    QCOMPARE(MessageBox::History().size(), 2);
    QVERIFY2(MessageBox::History().last().text.contains("line 2"), qPrintable(MessageBox::History().last().text));
  }

  void exportThenImportGivesTheSameAccounts() {
    Fixture f;
    // The fields hold commas, doubled and single quotes, leading spaces and bytes above 0x7F.
    // Exporting and importing again must give these back unchanged.
    const std::vector<UserItem> accounts = {{"alice", "pw,1", "alice@example.org", "first, second"},
                                            {"  bob", "x\"\"y", "", "said \"hi\""},
                                            {"z\xC3\xA9", "", "", ""}};
    f.page.userModel()->Append(accounts);
    const std::string file = f.folder.Work("exported.txt");
    FileDialogs::SetNextAnswer(QString::fromStdString(file));
    f.page.ExportUsers();
    // One warning: the passwords go into the file in clear text.
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY(MessageBox::History().first().text.contains("every password in clear text"));
    // The exported file is readable and writable by its owner only, which matches the clear-text
    // warning.
    QCOMPARE(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const FileDialogs::Request request = FileDialogs::Requests().last();
    QCOMPARE(request.kind, FileDialogs::Kind::kSaveFile);
    QCOMPARE(request.filters, "Text Files(*.txt);;All Files(*)");
    QCOMPARE(request.defaultSuffix, "txt");
    // On the first line, only the fields that contain a comma are quoted.
    QCOMPARE(QString::fromStdString(testing::ReadFile(file)).section("\r\n", 0, 0),
             "alice,\"pw,1\",alice@example.org,\"first, second\"");

    // A second fixture imports into an empty list, so the whole list must equal the exported
    // accounts, in order.
    Fixture other;
    FileDialogs::SetNextAnswer(QString::fromStdString(file));
    other.page.ImportUsers();
    QCOMPARE(Texts(other.users()), Texts(accounts));
  }

  void exportWarnsAboutWhatTheFormatCannotCarry() {
    Fixture f;
    // Row 2 has a line break in its notes and row 3 has a quote. The warning names those rows,
    // 1-based, and leaves out the fine ones.
    f.page.userModel()->Append({{"fine", "pw", "", ""},
                                {"broken", "pw", "", "two\nlines"},
                                {"quoted", "pw", "", "a, \"b"},
                                {"fine2", "pw", "", ""}});
    const std::string file = f.folder.Work("users.txt");
    testing::WriteFile(file, "earlier content");

    // Cancel: no file dialog, nothing written.
    MessageBox::SetNextAnswer(QMessageBox::Ok);  // passwords in clear text
    MessageBox::SetNextAnswer(QMessageBox::Cancel);
    f.page.ExportUsers();
    QCOMPARE(MessageBox::History().size(), 2);
    const QString warning = MessageBox::History().last().text;
    QVERIFY2(warning.contains("Row 2: broken") && warning.contains("Row 3: quoted"), qPrintable(warning));
    QVERIFY(!warning.contains("fine"));
    QVERIFY(FileDialogs::Requests().isEmpty());
    // Cancelling at the second question stops before the file dialog, so the earlier content is
    // untouched.
    QCOMPARE(testing::ReadFile(file), std::string("earlier content"));

    // OK: the file is written all the same.
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    FileDialogs::SetNextAnswer(QString::fromStdString(file));
    f.page.ExportUsers();
    // Read leniently: the quote left open in row 3 makes ReadUserListFile refuse the file.
    QCOMPARE(ParseUserListText(testing::ReadFile(file)).front().userId, std::string("fine"));
  }

  void exportCancelledAtThePasswordWarningWritesNothing() {
    Fixture f;
    f.page.userModel()->Append({{"alice", "pw", "", ""}});
    // Cancelling the first question ends the export before the format check and before any file
    // dialog.
    MessageBox::SetNextAnswer(QMessageBox::Cancel);
    f.page.ExportUsers();
    QCOMPARE(MessageBox::History().size(), 1);
    QCOMPARE(MessageBox::History().first().kind, MessageBox::Kind::kWarning);
    QVERIFY(FileDialogs::Requests().isEmpty());
  }

  void exportOfAnEmptyListShowsNothing() {
    Fixture f;
    // An empty list exports nothing and asks nothing.
    f.page.ExportUsers();
    QVERIFY(FileDialogs::Requests().isEmpty());
    QVERIFY(MessageBox::History().isEmpty());
  }

  void failedExportSaysSoAndKeepsTheEarlierFile() {
    Fixture f;
    f.page.userModel()->Append({{"alice", "pw", "", ""}});
    // A folder where the file should go cannot be replaced by a file.
    const std::string taken = f.folder.Work("taken.txt");
    // A folder at the chosen path makes the write fail.
    std::filesystem::create_directory(taken);
    FileDialogs::SetNextAnswer(QString::fromStdString(taken));
    f.page.ExportUsers();
    // Two messages appear: the clear-text warning and then the failure, which names the file.
    QCOMPARE(MessageBox::History().size(), 2);
    QVERIFY(MessageBox::History().last().text.contains("taken.txt"));
    QVERIFY(std::filesystem::is_directory(taken));
  }

  void projectLoadShowsAccountsPasswordAndMode() {
    Fixture f;
    f.page.userModel()->Append({{"old", "", "", ""}});
    // The loaded project replaces the rows already in the model, so "old" is gone and 2 rows
    // remain.
    f.context.project.users = {{"x", "1", "", ""}, {"y", "2", "", ""}};
    f.context.project.singlePassword = "shared";
    f.context.project.singlePasswordMode = true;
    f.page.ProjectLoaded();
    QCOMPARE(f.page.userModel()->rowCount(), 2);
    QCOMPARE(f.page.singlePasswordEdit()->text(), "shared");
    QVERIFY(f.page.singlePasswordCheck()->isChecked());
    // isHidden() is used because the page is not shown, so isVisible() would be false for every
    // widget.
    QVERIFY(f.page.userList()->isHidden());
    QVERIFY(!f.page.singlePasswordEdit()->isHidden());

    f.context.project.singlePasswordMode = false;
    f.context.project.singlePassword.clear();
    f.page.ProjectLoaded();
    QVERIFY(!f.page.userList()->isHidden());
    QVERIFY(f.page.singlePasswordEdit()->isHidden());
    // Loading an empty shared password also clears the box; it does not keep the earlier "shared".
    QCOMPARE(f.page.singlePasswordEdit()->text(), "");
  }

  // Passwords show only as dots, in the list, the account dialog and the
  // shared password box, until the user asks to see them.
  void passwordsAreMaskedUntilShown() {
    Fixture f;
    f.page.userModel()->Append({{"alice", "s3cret", "", ""}, {"bob", "", "", ""}});
    CUserListModel* model = f.page.userModel();
    const QString masked = QString::fromUtf16(kMaskedPassword);
    QCOMPARE(model->index(0, CUserListModel::kPassword).data().toString(), masked);
    // An empty password shows as empty, not as dots.
    QCOMPARE(model->index(1, CUserListModel::kPassword).data().toString(), "");  // nothing to hide
    QCOMPARE(f.page.singlePasswordEdit()->echoMode(), QLineEdit::Password);

    // One checkbox unmasks both the list column and the shared password box; clicking it again
    // masks them.
    f.page.showPasswordsCheck()->click();
    QCOMPARE(model->index(0, CUserListModel::kPassword).data().toString(), "s3cret");
    QCOMPARE(f.page.singlePasswordEdit()->echoMode(), QLineEdit::Normal);
    f.page.showPasswordsCheck()->click();
    QCOMPARE(model->index(0, CUserListModel::kPassword).data().toString(), masked);
    QCOMPARE(f.users()[0].password, std::string("s3cret"));  // the account itself is untouched

    SelectRows(f.page.userList(), {0});
    QList<QLineEdit::EchoMode> modes;
    // The dialog's own checkbox switches only its password field from Password to Normal.
    WhenModalShown<CUserAccountDlg>([&](CUserAccountDlg* d) {
      auto* edit = Child<QLineEdit>(d, "passwordEdit");
      modes << edit->echoMode();
      Child<QCheckBox>(d, "showPasswordCheck")->click();
      modes << edit->echoMode();
      Press(d, QDialogButtonBox::Cancel);
    });
    f.page.EditUser();
    QCOMPARE(modes, (QList<QLineEdit::EchoMode>{QLineEdit::Password, QLineEdit::Normal}));
  }

  // Delete removes the selection; Ctrl+Z takes back removals and additions,
  // newest first, putting rows back where they were.
  void deleteAndCtrlZInTheList() {
    Fixture f;
    f.page.resize(500, 400);
    f.page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.page));
    f.page.userModel()->Append({{"a", "1", "", ""}, {"b", "2", "", ""}, {"c", "3", "", ""}, {"d", "4", "", ""}});
    const QStringList all = Texts(f.users());
    QTreeView* list = f.page.userList();
    // The list needs focus, with the page shown, so the Delete and Ctrl+Z key clicks reach it.
    list->setFocus();
    SelectRows(list, {1, 3});
    QTest::keyClick(list, Qt::Key_Delete);
    // Deleting rows 1 and 3 leaves a and c. Ctrl+Z brings b and d back to their old positions, not
    // to the end.
    QCOMPARE(Texts(f.users()), (QStringList{"a|1||", "c|3||"}));
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Texts(f.users()), all);

    // An import is one addition; Remove all one removal.
    const std::string file = f.folder.Work("more.txt");
    testing::WriteFile(file, "e,5,,\r\nf,6,,\r\n");
    FileDialogs::SetNextAnswer(QString::fromStdString(file));
    f.page.ImportUsers();
    QCOMPARE(f.users().size(), 6u);
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    f.page.RemoveAll();
    QVERIFY(f.users().empty());
    // Undo runs newest first. The first Ctrl+Z restores the 6 rows removed by Remove all, and the
    // second takes back the whole import of e and f.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.users().size(), 6u);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Texts(f.users()), all);
    // Nothing left to take back: the list stays.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Texts(f.users()), all);
    // A project load forgets what could be taken back.
    f.page.RemoveSelectedRows();
    SelectRows(list, {0});
    f.page.RemoveSelectedRows();
    // ProjectLoaded reloads the rows from the project, which already holds b, c, d, so the list is
    // the same. The Undo after it finds nothing to take back, so "a" stays removed.
    f.page.ProjectLoaded();
    f.page.Undo();
    QCOMPARE(Texts(f.users()), (QStringList{"b|2||", "c|3||", "d|4||"}));
  }

  // Each button is enabled only when its command has rows to act on.
  void buttonsFollowTheList() {
    Fixture f;
    // Returns the enabled button names in the fixed order listed, so the expected lists must
    // follow that order.
    auto enabled = [&]() {
      QStringList on;
      for (const char* name : {"editUserButton", "removeUserButton", "removeAllUsersButton", "exportUsersButton",
                               "importUsersButton", "randomUsersButton", "addUserButton"}) {
        if (Child<QPushButton>(&f.page, name)->isEnabled()) on << name;
      }
      return on;
    };
    const QStringList always = {"importUsersButton", "randomUsersButton", "addUserButton"};
    QCOMPARE(enabled(), always);
    f.page.userModel()->Append({{"a", "1", "", ""}, {"b", "2", "", ""}});
    // Rows alone enable Remove all and Export. Edit and Remove also need a selected row.
    QCOMPARE(enabled(), (QStringList{"removeAllUsersButton", "exportUsersButton"} + always));
    SelectRows(f.page.userList(), {1});
    QCOMPARE(enabled(),
             (QStringList{"editUserButton", "removeUserButton", "removeAllUsersButton", "exportUsersButton"} + always));
    f.page.RemoveSelectedRows();
    QCOMPARE(enabled(), (QStringList{"removeAllUsersButton", "exportUsersButton"} + always));
    // After removing one of two rows, the count label uses the singular.
    QCOMPARE(f.page.countLabel()->text(), "1 account in the list.");
  }

  // Random users from their own button, and the filter box, which narrows
  // the list while commands still act on the rows the user sees selected.
  void randomUsersButtonAndFilter() {
    Fixture f;
    WhenModalShown<CRandomUsersDlg>([](CRandomUsersDlg* d) {
      SetRandomSettings(d, "3", "6", "8");
      Press(d, QDialogButtonBox::Ok);
    });
    // This button opens the settings dialog directly, with no account dialog first.
    Child<QPushButton>(&f.page, "randomUsersButton")->click();
    QCOMPARE(f.users().size(), 3u);
    QCOMPARE(f.users()[0].userId.size(), 6u);

    // '@' never occurs in a made-up account, so only these two match.
    f.page.userModel()->Append({{"alice@x", "1", "", ""}, {"bob", "2", "", "met alice@x"}});
    // The filter ignores letter case and matches the notes as well as the ID, so "ALICE@" shows
    // the alice@x row and bob's row.
    f.page.filterEdit()->setText("ALICE@");
    QCOMPARE(f.page.userList()->model()->rowCount(), 2);  // the ID and the note
    SelectRows(f.page.userList(), {1});
    // Row 1 of the filtered view is bob, who is row 5 of the full list. Removing it leaves 4
    // accounts, with alice@x last, so commands act on the rows the user sees.
    f.page.RemoveSelectedRows();
    QCOMPARE(f.users().size(), 4u);
    QCOMPARE(f.users().back().userId, std::string("alice@x"));
    f.page.filterEdit()->clear();
    QCOMPARE(f.page.userList()->model()->rowCount(), 4);
  }
};

}  // namespace quorvel::ui

// QTEST_MAIN creates the application object and runs every test slot. The .moc include is needed
// because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(quorvel::ui::UserListPageTest)
#include "user_list_page_test.moc"

// Sessions driven the way a person would. One loads a project's accounts,
// adds a folder, locks, checks the pages open with the right password and
// the backups exist, unlocks, checks the originals are back byte for byte,
// saves the project and loads it again. Another types the accounts into the
// User Account dialog and sets the options on the Options page, then locks
// and checks the pages carry both.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "engine/asset_format.h"
#include "engine/site_exposure.h"
#include "engine/site_selection.h"
#include "persist/project_file.h"
#include "tests/support/page_reader.h"
#include "tests/ui/ui_test_support.h"
#include "ui/file_dialogs.h"
#include "ui/file_list_model.h"
#include "ui/image_button.h"
#include "ui/lock_page.h"
#include "ui/message_box.h"
#include "ui/page_tab_ctrl.h"
#include "ui/select_files_page.h"
#include "ui/select_folder_dlg.h"
#include "ui/share_links_dlg.h"
#include "ui/recover_dlg.h"
#include "engine/share_address.h"
#include "engine/strong_format.h"

#include <QClipboard>
#include <QListWidget>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/ini_file.h"
#include "ui/options_page.h"
#include "ui/user_account_dlg.h"
#include "ui/user_list_page.h"
#include "ui/icons.h"
#include "ui/run_results.h"

#include <QApplication>
#include <QStyle>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::ui;
using namespace quorvel::ui::testing;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

void RunAndWait(CMainWizardDlg& window, const char* button) {
  CLockPage* page = window.lockPage();
  QSignalSpy ended(page, &CLockPage::RunMessagesShown);
  // The tests fill the project directly; the page's lists would tell it.
  page->UpdateCommands();
  QTest::mouseClick(page->findChild<QPushButton*>(button), Qt::LeftButton);
  QVERIFY(ended.wait(20000));
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitUiTests(); }
  void init() {
    MessageBox::ClearHistory();
    FileDialogs::ClearRequests();
  }

  void lockUnlockSaveAndLoad() {
    TestAppFolder folder("[Option]\nBackupfile=1\n");
    const std::string settingsBefore = folder.SettingsText();
    const std::map<std::string, std::string> pages = {
        {"site/index.html", "<html><body><h1>Welcome</h1></body></html>"},
        {"site/about.htm", "<p>About us</p>"},
        {"site/docs/guide.htm", std::string(70000, 'g')},
    };
    for (const auto& [name, content] : pages) WriteFile(folder.Work(name), content);

    // A project holding the accounts and options, made beforehand.
    CProjectData accounts;
    accounts.users = {{"alice", "s3cret", "alice@example.org", ""}, {"bob", "hunter2", "", ""}};
    accounts.options.backupFiles = true;
    // Compatible pages, which the test reads back with the minimal parser.
    accounts.options.strongFormat = false;
    accounts.options.templateName = "default.htm";
    accounts.options.singleTemplateName = "default.htm";
    const std::string accountsProject = folder.Work("accounts.qvp");
    QVERIFY(SaveProject(accounts, accountsProject).ok);

    auto window = StartWindow(folder);
    MessageBox::ClearHistory();

    // Load Project from the toolbar.
    FileDialogs::SetNextAnswer(Q(accountsProject));
    QTest::mouseClick(window->findChild<CImageButton*>("loadButton"), Qt::LeftButton);
    QCOMPARE(window->project().users.size(), std::size_t{2});
    QCOMPARE(window->project().options.templateName, std::string("default.htm"));

    // Add folder, with its sub-folders.
    WhenModalShown<CSelectFolderDlg>([&](CSelectFolderDlg* picker) {
      picker->folderEdit()->setText(Q(folder.Work("site")));
      picker->findChild<QPushButton*>("okButton")->click();
    });
    QTest::mouseClick(window->selectFilesPage()->findChild<QPushButton*>("addFolderButton"), Qt::LeftButton);
    QCOMPARE(window->project().files.size(), std::size_t{3});

    // On to the Lock page and lock.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(window->findChild<QPushButton*>("nextButton"), Qt::LeftButton);
    QCOMPARE(window->pageTabs()->CurrentPage(), 3);
    RunAndWait(*window, "lockButton");
    // One box: the run's message with its count, then the backups beside
    // the pages, named, as the unprotected originals they are, and what
    // compatible pages do not protect.
    QCOMPARE(MessageBox::History().size(), 1);
    const MessageBox::Shown& lockSaid = MessageBox::History().first();
    QVERIFY(lockSaid.kind == MessageBox::Kind::kWarning);
    QVERIFY2(lockSaid.text.startsWith("Lock File(s) successfully!\n\nlocked: 3.\n\nUnprotected copies are beside "
                                      "the pages; do not publish them:"),
             qPrintable(lockSaid.text));
    QVERIFY2(lockSaid.text.endsWith("\n\nThese pages are in the compatible format: they keep out casual visitors "
                                    "only, and an account holder can read the pages of other accounts. Check "
                                    "\"Strong protection\" on the Options page for pages that resist whoever has "
                                    "copies of them."),
             qPrintable(lockSaid.text));
    for (const auto& [name, content] : pages) QVERIFY(lockSaid.text.contains(Q(folder.Work(name) + ".bak")));

    CFileListModel* results = window->lockPage()->resultModel();
    QCOMPARE(results->rowCount(), 3);
    for (const auto& [name, content] : pages) {
      const std::string locked = ReadFile(folder.Work(name));
      QVERIFY2(locked != content, name.c_str());
      QCOMPARE(quorvel::testing::OpenLockedPage(locked, "alice", "s3cret").value_or("<none>"), content);
      QCOMPARE(quorvel::testing::OpenLockedPage(locked, "bob", "hunter2").value_or("<none>"), content);
      QVERIFY(!quorvel::testing::OpenLockedPage(locked, "alice", "wrong").has_value());
      QCOMPARE(ReadFile(folder.Work(name) + ".bak"), content);
    }
    for (int row = 0; row < 3; ++row) {
      QVERIFY(!results->index(row, CFileListModel::kSize).data().toString().isEmpty());
      QCOMPARE(results->Row(row).path, window->project().files[static_cast<std::size_t>(row)].path);
    }

    // Unlock puts the originals back, byte for byte, and uses up the backups.
    RunAndWait(*window, "unlockButton");
    QCOMPARE(MessageBox::History().last().text, QString("Unlock File(s) OK!\n\nrestored: 3."));
    for (const auto& [name, content] : pages) {
      QCOMPARE(ReadFile(folder.Work(name)), content);
      QVERIFY(!Exists(folder.Work(name) + ".bak"));
    }
    QCOMPARE(results->rowCount(), 3);  // the list keeps the last lock run

    // Save the project under a new name and load it again into a fresh
    // window.
    const std::string saved = folder.Work("session.qvp");
    FileDialogs::SetNextAnswer(Q(saved));
    window->findChild<QAction*>("saveAsAction")->trigger();
    QVERIFY2(Exists(saved), qPrintable(MessageBox::History().last().text));

    auto second = StartWindow(folder);
    FileDialogs::SetNextAnswer(Q(saved));
    QTest::keyClick(second.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(second->project().files, window->project().files);
    QCOMPARE(second->project().users, window->project().users);
    QCOMPARE(second->project().options, window->project().options);
    QCOMPARE(second->selectFilesPage()->fileModel()->rowCount(), 3);

    // None of this wrote the settings file.
    QCOMPARE(folder.SettingsText(), settingsBefore);
  }

  // The accounts typed into the User Account dialog and the options set on
  // the Options page are what the locked pages carry.
  void accountsAndOptionsFromTheirPages() {
    TestAppFolder folder;
    const std::string content = "<html><body><p>Members only</p></body></html>";
    WriteFile(folder.Work("site/members.htm"), content);
    auto window = StartWindow(folder);
    QPushButton* next = window->findChild<QPushButton*>("nextButton");
    window->selectFilesPage()->AddPaths({Q(folder.Work("site/members.htm"))});

    // User/Password: two accounts typed in, the way a person does.
    QTest::mouseClick(next, Qt::LeftButton);
    CUserListPage* users = window->userListPage();
    QVERIFY(users->isVisible());
    const QList<QStringList> typed = {{"carol", "tulip-77", "carol@example.org", "Editor\nsince May"},
                                      {"dave", "b1rch", "", ""}};
    for (const QStringList& account : typed) {
      WhenModalShown<CUserAccountDlg>([&](CUserAccountDlg* dialog) {
        const char* fields[] = {"userIdEdit", "passwordEdit", "emailEdit"};
        for (int i = 0; i < 3; ++i) QTest::keyClicks(dialog->findChild<QLineEdit*>(fields[i]), account[i]);
        auto* notes = dialog->findChild<QPlainTextEdit*>("notesEdit");
        for (const QString& line : account[3].split('\n')) {
          if (!notes->toPlainText().isEmpty()) QTest::keyClick(notes, Qt::Key_Return);
          QTest::keyClicks(notes, line);
        }
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
      });
      QTest::mouseClick(users->findChild<QPushButton*>("addUserButton"), Qt::LeftButton);
    }
    QCOMPARE(window->project().users,
             (std::vector<UserItem>{{"carol", "tulip-77", "carol@example.org", "Editor\nsince May"},
                                    {"dave", "b1rch", "", ""}}));

    // Options: session cookies, no backups, a redirect address.
    QTest::mouseClick(next, Qt::LeftButton);
    COptionsPage* options = window->optionsPage();
    QVERIFY(options->isVisible());
    options->protectionTypeList()->setFocus();
    QTest::keyClick(options->protectionTypeList(), Qt::Key_Down);
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY(MessageBox::History().last().text.startsWith("\"Session cookies\" protection type"));
    QTest::mouseClick(options->backupCheck(), Qt::LeftButton, {}, QPoint(5, options->backupCheck()->height() / 2));
    QTest::mouseClick(options->redirectCheck(), Qt::LeftButton, {},
                      QPoint(5, options->redirectCheck()->height() / 2));
    const QString address = "https://example.org/denied.html";
    QTest::keyClicks(options->redirectUrlEdit(), address);
    // Compatible pages, which the test reads back with the minimal parser:
    // the line under the box says what they leave open.
    QVERIFY(options->strongCheck()->isChecked());
    QVERIFY(options->formatLine()->text().startsWith("Lock writes strong pages"));
    QTest::mouseClick(options->strongCheck(), Qt::LeftButton, {}, QPoint(5, options->strongCheck()->height() / 2));
    QVERIFY(!window->project().options.strongFormat);
    QVERIFY(options->formatLine()->text().startsWith("Lock writes compatible pages"));

    // Lock.
    QTest::mouseClick(next, Qt::LeftButton);
    RunAndWait(*window, "lockButton");
    QVERIFY(MessageBox::History().last().text.startsWith("Lock File(s) successfully!\n\nlocked: 1."));
    QVERIFY(MessageBox::History().last().text.contains("These pages are in the compatible format"));

    const std::string locked = ReadFile(folder.Work("site/members.htm"));
    QCOMPARE(quorvel::testing::OpenLockedPage(locked, "carol", "tulip-77").value_or("<none>"), content);
    QCOMPARE(quorvel::testing::OpenLockedPage(locked, "dave", "b1rch").value_or("<none>"), content);
    QVERIFY(!quorvel::testing::OpenLockedPage(locked, "carol", "b1rch").has_value());
    const std::optional<quorvel::testing::LockedPage> page = quorvel::testing::ParseLockedPage(locked);
    QVERIFY(page.has_value());
    QCOMPARE(page->useCookie, std::string("true"));
    QCOMPARE(page->useRedirect, std::string("true"));
    QCOMPARE(Q(page->redirectUrl), address);
    QVERIFY(!Exists(folder.Work("site/members.htm.bak")));

    // The options are kept for the next start.
    const platform::IniDocument settings(folder.SettingsText());
    QCOMPARE(settings.Get("Option", "ProtectionType").value_or(""), std::string("1"));
    QCOMPARE(settings.Get("Option", "Backupfile").value_or(""), std::string("0"));
    QCOMPARE(settings.Get("Option", "URL").value_or(""), address.toStdString());
    QCOMPARE(settings.Get("Option", "Strong").value_or(""), std::string("0"));
  }

  // Lock, then Unlock, over files of every kind: each row's outcome, icon
  // and size, and the closing message, say what is on disk after each run.
  void rowsAndSummaryTellWhatIsOnDisk() {
    TestAppFolder folder("[Option]\nBackupfile=1\n");
    const std::string html = folder.Work("site/page.html");
    const std::string text = folder.Work("site/notes.txt");
    const std::string empty = folder.Work("site/empty.htm");
    const std::string guarded = folder.Work("site/guarded.htm");
    const std::string dangling = folder.Work("site/gone.htm");
    WriteFile(html, "<p>page</p>");
    WriteFile(text, "plain notes");
    WriteFile(empty, "");
    WriteFile(guarded, "<p>guarded</p>");
    // A name that cannot be read: a link to nothing.
    QVERIFY(::symlink("nowhere.htm", dangling.c_str()) == 0);

    auto window = StartWindow(folder);
    window->project().users = {{"alice", "s3cret", "", ""}};
    // The guarded page is locked beforehand, without a backup.
    window->project().files = {MakeFileItem(guarded)};
    window->project().options.backupFiles = false;
    RunAndWait(*window, "lockButton");
    window->project().options.backupFiles = true;
    window->project().files = {MakeFileItem(html), MakeFileItem(text), MakeFileItem(empty), MakeFileItem(guarded),
                               {"gone.htm", "", dangling}};
    MessageBox::ClearHistory();

    struct Row {
      std::string path;
      QString afterLock;
      const char* lockIcon;
      QString afterUnlock;
      const char* unlockIcon;
    };
    const std::vector<Row> rows = {
        {html, "locked", "locked", "restored", "page"},
        {text, "locked into notes.txt.htm; the plain text notes.txt is still beside it", "locked",
         "backup removed; the page notes.txt.htm is still in place (delete it to unpublish)", "locked"},
        {empty, "skipped: the file is empty; not locked", "page", "not locked; nothing to restore", "page"},
        {guarded, "already protected", "locked", "no backup found; still locked", "problem"},
        {dangling, "", "problem", "not locked; nothing to restore", "page"},
    };
    const QIcon problem = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    auto iconOf = [&](const char* kind) {
      return QString(kind) == "locked" ? icons::LockedPage() : QString(kind) == "page" ? icons::WebPage() : problem;
    };
    auto sameIcon = [](const QIcon& a, const QIcon& b) {
      return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
    };
    auto sizeOnDisk = [](const std::string& path) {
      struct stat st {};
      const std::string page = quorvel::ui::PageOf(path);
      return ::lstat(page.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) ? SizeText(static_cast<std::uint64_t>(st.st_size))
                                                                      : std::string();
    };

    // The plain original of the text file is offered for removal: keep it.
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    MessageBox::SetNextAnswer(QMessageBox::No);
    RunAndWait(*window, "lockButton");
    CFileListModel* results = window->lockPage()->resultModel();
    QCOMPARE(results->rowCount(), 5);
    for (int i = 0; i < 5; ++i) {
      const Row& row = rows[static_cast<std::size_t>(i)];
      const QString result = results->Result(i);
      if (row.afterLock.isEmpty()) {
        QVERIFY2(result.startsWith("failed: ") && result.endsWith("; not locked"), qPrintable(result));
      } else {
        QCOMPARE(result, row.afterLock);
      }
      QVERIFY2(sameIcon(results->RowIcon(i), iconOf(row.lockIcon)), row.path.c_str());
      QCOMPARE(results->Row(i).sizeText, sizeOnDisk(row.path));
    }
    QCOMPARE(results->Row(2).sizeText, std::string("0 KB"));
    QCOMPARE(MessageBox::History().size(), 2);
    const MessageBox::Shown lockSaid = MessageBox::History().first();
    QVERIFY(lockSaid.kind == MessageBox::Kind::kWarning);
    QVERIFY2(lockSaid.text.startsWith("1 file of 5 was not locked.\n\nalready protected: 1, failed: 1, locked: 2, "
                                      "skipped (empty): 1.\n\nNot locked:\n" +
                                      Q(dangling) + ": failed: "),
             qPrintable(lockSaid.text));
    for (const std::string& copy : {html + ".bak", text + ".bak", text})
      QVERIFY2(lockSaid.text.contains("\n" + Q(copy)), copy.c_str());
    QVERIFY(MessageBox::History().last().text.contains("Remove the plain originals now?"));
    QVERIFY(Exists(text));

    MessageBox::ClearHistory();
    RunAndWait(*window, "unlockButton");
    for (int i = 0; i < 5; ++i) {
      const Row& row = rows[static_cast<std::size_t>(i)];
      QCOMPARE(results->Result(i), row.afterUnlock);
      QVERIFY2(sameIcon(results->RowIcon(i), iconOf(row.unlockIcon)), row.path.c_str());
      QCOMPARE(results->Row(i).sizeText, sizeOnDisk(row.path));
    }
    QCOMPARE(ReadFile(html), std::string("<p>page</p>"));
    // Only the protected page without its backup is a loss; the empty file
    // and the link were never locked.
    QCOMPARE(MessageBox::History().size(), 1);
    const QString unlockSaid = MessageBox::History().first().text;
    QVERIFY2(unlockSaid.startsWith("1 file of 5 was not unlocked.\n\nno backup found: 1, not locked: 2, "
                                   "restored: 2.\n\nNot unlocked:\n" +
                                   Q(guarded) + ": no backup\n\nThe backup file(s) cannot be found! These pages "
                                                "stay locked:\n" +
                                   Q(guarded)),
             qPrintable(unlockSaid));
  }

  // After a lock the user may remove the plain originals of the text files.
  void plainOriginalsRemovedWhenAsked() {
    // Compatible pages, which the test reads back with the minimal parser.
    TestAppFolder folder("[Option]\nBackupfile=0\nStrong=0\n");
    const std::string text = folder.Work("notes.txt");
    WriteFile(text, "plain notes");
    auto window = StartWindow(folder);
    window->project().users = {{"alice", "s3cret", "", ""}};
    window->project().files = {MakeFileItem(text)};
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    RunAndWait(*window, "lockButton");
    QVERIFY(MessageBox::History().last().text.endsWith("The text is then only in the locked pages."));
    QVERIFY(!Exists(text));
    const std::string opened =
        quorvel::testing::OpenLockedPage(ReadFile(text + ".htm"), "alice", "s3cret").value_or("<none>");
    QVERIFY2(opened.find("plain notes") != std::string::npos, opened.c_str());
    QCOMPARE(window->lockPage()->resultModel()->Result(0), QString("locked"));
  }

  // Links added in the Share links dialog are listed in the pages by the
  // next lock; the dialog gives a page's link once its pages list it; a
  // link removed there opens nothing after the pages are locked again.
  void shareLinksFromTheWindowOpenThePagesUntilLockedWithout() {
    TestAppFolder folder("[Option]\nBackupfile=0\n");
    const std::string page = folder.Work("site/report.html");
    WriteFile(page, "<p>quarterly report</p>");
    auto window = StartWindow(folder);
    window->project().users = {{"alice", "s3cret", "", ""}};
    window->project().files = {MakeFileItem(page)};
    window->project().options.strongIterations = strong::kMinIterations;
    CLockPage* lockPage = window->lockPage();
    window->pageTabs()->SelectPage(CMainWizardDlg::kLockPage);
    MessageBox::ClearHistory();

    // Names refused in the dialog, then one added; before a lock lists it,
    // the dialog says it does not open the page yet.
    struct Refused {
      QString name;
      QString said;
    };
    const std::vector<Refused> refusals = {
        {"two words", "1 to 64 letters"},
        {QString(65, 'x'), "1 to 64 letters"},
        {"review", "\"review\" is already listed"},
    };
    WhenModalShown<CShareLinksDlg>([&](CShareLinksDlg* dialog) {
      dialog->nameEdit()->setText("review");
      QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
      for (const Refused& refused : refusals) {
        dialog->nameEdit()->setText(refused.name);
        QVERIFY(!dialog->AddLink());
        QVERIFY2(dialog->problemLabel()->text().contains(refused.said), qPrintable(dialog->problemLabel()->text()));
      }
      QCOMPARE(dialog->linkList()->count(), 1);
      QVERIFY(!dialog->MakeLink());
      QVERIFY(dialog->problemLabel()->text().contains("press Lock"));
      QVERIFY(dialog->linkEdit()->text().isEmpty());
      dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(lockPage->shareLinksButton(), Qt::LeftButton);
    QCOMPARE(window->project().shareLinks.size(), std::size_t{1});
    const ShareLink link = window->project().shareLinks.front();
    QCOMPARE(link.name, std::string("review"));
    QVERIFY(window->windowTitle().startsWith("*"));

    RunAndWait(*window, "lockButton");
    QVERIFY(MessageBox::History().first().kind == MessageBox::Kind::kInformation);
    std::optional<strong::StrongTable> table = strong::FindStrongTable(ReadFile(page));
    QVERIFY(table);
    QVERIFY(strong::OpenWithLink(*table, link.key));
    QVERIFY(strong::LogIn(*table, "alice", "s3cret"));

    // The link of the page: on this computer, then at its web address.
    const std::string fragment = "#" + strong::LinkFragment(link.key);
    const std::vector<std::pair<QString, std::string>> addresses = {
        {"", FileUrlOf(page) + fragment},
        {"https://example.org/report.html", "https://example.org/report.html" + fragment},
    };
    WhenModalShown<CShareLinksDlg>([&](CShareLinksDlg* dialog) {
      for (const auto& [address, expected] : addresses) {
        dialog->addressEdit()->setText(address);
        QTest::mouseClick(dialog->makeButton(), Qt::LeftButton);
        QCOMPARE(dialog->linkEdit()->text(), Q(expected));
      }
      QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
      QCOMPARE(QApplication::clipboard()->text(), Q(addresses.back().second));
      // Removed: the dialog says the pages still open until locked again.
      QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
      QCOMPARE(dialog->linkList()->count(), 0);
      QVERIFY2(dialog->problemLabel()->text().contains("lock them again to revoke it"),
               qPrintable(dialog->problemLabel()->text()));
      dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(lockPage->shareLinksButton(), Qt::LeftButton);
    QVERIFY(window->project().shareLinks.empty());
    QVERIFY(strong::OpenWithLink(*strong::FindStrongTable(ReadFile(page)), link.key));

    WriteFile(page, "<p>quarterly report</p>");
    RunAndWait(*window, "lockButton");
    table = strong::FindStrongTable(ReadFile(page));
    QVERIFY(table);
    QVERIFY(!strong::OpenWithLink(*table, link.key));
    QVERIFY(strong::LogIn(*table, "alice", "s3cret"));
  }

  // Backups go to the folder set on the Options page, at each file's whole
  // path, and Unlock takes them back from there.
  void backupFolderOutsideTheSite() {
    TestAppFolder folder("[Option]\nBackupfile=1\nStrong=0\n");
    const std::string page = folder.Work("site/index.html");
    const std::string backups = folder.Work("backups");
    WriteFile(page, "<p>home</p>");
    auto window = StartWindow(folder);
    window->project().users = {{"alice", "s3cret", "", ""}};
    window->project().files = {MakeFileItem(page)};
    window->optionsPage()->backupFolderEdit()->setText(Q(backups));
    window->optionsPage()->ApplyBackupFolder();
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    RunAndWait(*window, "lockButton");
    QVERIFY(!Exists(page + ".bak"));
    QCOMPARE(ReadFile(backups + page + ".bak"), std::string("<p>home</p>"));
    // Nothing unprotected is left beside the page to warn of.
    QVERIFY2(!MessageBox::History().first().text.contains("Unprotected copies"),
             qPrintable(MessageBox::History().first().text));
    RunAndWait(*window, "unlockButton");
    QCOMPARE(ReadFile(page), std::string("<p>home</p>"));
    QCOMPARE(window->lockPage()->resultModel()->Result(0), QString("restored"));
  }

  // With the site's other files protected, a lock encrypts the image and
  // the stylesheet in the folders of the pages, leaves public and outside
  // files alone, and lists the assets after the pages with their outcomes;
  // unlock puts them back byte for byte, and so does recover when there are
  // no backups.
  void siteAssetsAreLockedListedAndPutBack() {
    TestAppFolder folder("[Option]\nBackupfile=1\nAssets=1\nPublicFiles=docs/*.pdf\n");
    const std::string index = folder.Work("site/index.html");
    const std::string post = folder.Work("site/blog/post.html");
    const std::string png = folder.Work("site/img/logo.png");
    const std::string css = folder.Work("site/style.css");
    const std::string pdf = folder.Work("site/docs/a.pdf");
    const std::string outside = folder.Work("elsewhere.css");
    const std::string pngBytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(300, '\x07');
    const std::string cssBytes = "body { color: #123; }\n";
    const std::map<std::string, std::string> files = {
        {index, "<p>home</p>"}, {post, "<p>post</p>"}, {png, pngBytes},
        {css, cssBytes},        {pdf, "%PDF-1.4 public"}, {outside, cssBytes}};
    for (const auto& [path, content] : files) WriteFile(path, content);

    auto window = StartWindow(folder);
    QVERIFY(window->optionsPage()->assetsCheck()->isChecked());
    window->project().users = {{"alice", "s3cret", "", ""}};
    window->project().files = {MakeFileItem(index), MakeFileItem(post)};
    window->project().options.strongIterations = strong::kMinIterations;
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    RunAndWait(*window, "lockButton");
    QVERIFY2(MessageBox::History().first().text.startsWith("Lock File(s) successfully!\n\nlocked: 4."),
             qPrintable(MessageBox::History().first().text));
    QVERIFY(ReadFile(png).substr(0, 4) != "\x89PNG");
    QVERIFY(ReadFile(css).find("body") == std::string::npos);
    QVERIFY(asset::IsProtectedAssetFile(png));
    QVERIFY(asset::IsProtectedAssetFile(css));
    QCOMPARE(ReadFile(pdf), std::string("%PDF-1.4 public"));
    QCOMPARE(ReadFile(outside), cssBytes);
    QVERIFY(Exists(folder.Work("site/qv-asset-worker.js")));

    // The pages first, then the assets in the order of a folder scan.
    CFileListModel* results = window->lockPage()->resultModel();
    const std::vector<std::string> rowPaths = {index, post, css, png};
    const QStringList types = {"page", "page", "asset", "asset"};
    QCOMPARE(results->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
      QCOMPARE(results->Row(row).path, rowPaths[static_cast<std::size_t>(row)]);
      QCOMPARE(results->index(row, CFileListModel::kType).data().toString(), types[row]);
      QCOMPARE(results->Result(row), QString("locked"));
    }

    MessageBox::ClearHistory();
    RunAndWait(*window, "unlockButton");
    QCOMPARE(MessageBox::History().last().text, QString("Unlock File(s) OK!\n\nrestored: 4."));
    for (const auto& [path, content] : files) QCOMPARE(ReadFile(path), content);
    QCOMPARE(results->Result(3), QString("restored"));

    // Without backups, recover gives the assets back with the pages.
    window->optionsPage()->backupCheck()->click();
    QVERIFY(!window->project().options.backupFiles);
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    RunAndWait(*window, "lockButton");
    QVERIFY(asset::IsProtectedAssetFile(png));
    QVERIFY(!Exists(png + ".bak"));
    WhenModalShown<CRecoverDlg>([&](CRecoverDlg* dialog) {
      dialog->userIdEdit()->setText("alice");
      dialog->passwordEdit()->setText("s3cret");
      dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    MessageBox::ClearHistory();
    QSignalSpy ended(window->lockPage(), &CLockPage::RunMessagesShown);
    QTest::mouseClick(window->lockPage()->recoverButton(), Qt::LeftButton);
    QVERIFY(ended.wait(20000));
    QVERIFY2(MessageBox::History().first().text.startsWith("Recover File(s) OK!\n\nrecovered: 4."),
             qPrintable(MessageBox::History().first().text));
    for (const auto& [path, content] : files) QCOMPARE(ReadFile(path), content);
    // The assets come first: their key is read from the pages.
    QCOMPARE(results->rowCount(), 4);
    QCOMPARE(results->Row(0).path, css);
    QCOMPARE(results->index(1, CFileListModel::kType).data().toString(), QString("asset"));
    QCOMPARE(results->index(2, CFileListModel::kType).data().toString(), QString("page"));
    QCOMPARE(results->Result(1), QString("recovered"));
  }

  // A site whose assets an earlier run protected, or whose pages sit in
  // the home folder, is refused before anything is written.
  void siteThatCannotBeLockedWholeIsRefused() {
    TestAppFolder folder("[Option]\nAssets=1\n");
    const std::string index = folder.Work("site/index.html");
    const std::string png = folder.Work("site/logo.png");
    WriteFile(index, "<p>home</p>");
    const std::string earlier = asset::Encode(strong::RandomKey(), "image/png", "\x89PNG");
    WriteFile(png, earlier);
    auto window = StartWindow(folder);
    window->project().users = {{"alice", "s3cret", "", ""}};
    window->project().files = {MakeFileItem(index)};
    RunAndWait(*window, "lockButton");
    QCOMPARE(MessageBox::History().last().text,
             Q(png + " is protected already, by an earlier lock run whose site key only its pages hold: unlock that "
                     "run (or recover it), then lock again!"));
    QCOMPARE(ReadFile(index), std::string("<p>home</p>"));
    QCOMPARE(ReadFile(png), earlier);
  }

  // Recover turns the listed pages back with the account typed in its
  // dialog; a wrong password changes nothing and says so on each row.
  void recoverGivesThePagesBackWithAnAccount() {
    TestAppFolder folder("[Option]\nBackupfile=0\n");
    const std::string html = folder.Work("site/page.html");
    const std::string text = folder.Work("site/notes.txt");
    WriteFile(html, "<p>page</p>");
    WriteFile(text, "plain notes");
    auto window = StartWindow(folder);
    window->project().users = {{"alice", "s3cret", "", ""}};
    window->project().files = {MakeFileItem(html), MakeFileItem(text)};
    window->project().options.strongIterations = strong::kMinIterations;
    // Lock, and remove the plain text original when asked.
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    RunAndWait(*window, "lockButton");
    QVERIFY(!Exists(text));
    const std::string locked = ReadFile(html);
    CLockPage* lockPage = window->lockPage();
    CFileListModel* results = lockPage->resultModel();

    struct Attempt {
      QString userId;
      QString password;
      QString refused;  // what the dialog says when it refuses; empty: runs
    };
    auto recover = [&](const std::vector<Attempt>& attempts) {
      WhenModalShown<CRecoverDlg>([&](CRecoverDlg* dialog) {
        for (const Attempt& attempt : attempts) {
          dialog->userIdEdit()->setText(attempt.userId);
          dialog->passwordEdit()->setText(attempt.password);
          QCOMPARE(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
          dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
          if (!attempt.refused.isEmpty()) {
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->problemLabel()->text(), attempt.refused);
          }
        }
      });
      QSignalSpy ended(lockPage, &CLockPage::RunMessagesShown);
      QTest::mouseClick(lockPage->recoverButton(), Qt::LeftButton);
      QVERIFY(ended.wait(20000));
    };

    MessageBox::ClearHistory();
    recover({{"", "s3cret", "Type the user ID of an account the pages were locked for."},
             {"alice", "", "Type the password of the account."},
             {"alice", "wrong", ""}});
    QCOMPARE(ReadFile(html), locked);
    QCOMPARE(results->rowCount(), 2);
    for (int row = 0; row < 2; ++row)
      QCOMPARE(results->Result(row), QString("failed: the user ID or password does not open it; still locked"));
    QVERIFY(MessageBox::History().first().kind == MessageBox::Kind::kWarning);
    QVERIFY2(MessageBox::History().first().text.startsWith("2 files of 2 were not recovered."),
             qPrintable(MessageBox::History().first().text));

    MessageBox::ClearHistory();
    recover({{"alice", "s3cret", ""}});
    QCOMPARE(ReadFile(html), std::string("<p>page</p>"));
    QCOMPARE(ReadFile(text), std::string("plain notes"));
    QCOMPARE(results->Row(1).path, text + ".htm");
    QCOMPARE(results->Result(0), QString("recovered"));
    QCOMPARE(results->Result(1),
             QString("recovered into notes.txt; the page notes.txt.htm is still in place (delete it to unpublish)"));
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY(MessageBox::History().first().kind == MessageBox::Kind::kInformation);
    QVERIFY2(MessageBox::History().first().text.startsWith("Recover File(s) OK!\n\nrecovered: 2."),
             qPrintable(MessageBox::History().first().text));
  }

  void failedLoadSaysWhyAndKeepsThePages() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    WriteFile(folder.Work("a.htm"), "a");
    window->selectFilesPage()->AddPaths({Q(folder.Work("a.htm"))});
    WriteFile(folder.Work("not-a-project.qvp"), "just some text");
    MessageBox::ClearHistory();
    FileDialogs::SetNextAnswer(Q(folder.Work("not-a-project.qvp")));
    // Asked first whether to save the listed file: No.
    MessageBox::SetNextAnswer(QMessageBox::No);
    window->LoadProject();
    QCOMPARE(MessageBox::History().size(), 2);
    QVERIFY2(MessageBox::History().last().text.contains("not a Quorvel project file"),
             qPrintable(MessageBox::History().last().text));
    QCOMPARE(window->windowTitle(), QString("*Untitled - Quorvel"));
    QCOMPARE(window->project().files.size(), std::size_t{1});
    QCOMPARE(window->selectFilesPage()->fileModel()->rowCount(), 1);
  }

  void failedSaveSaysWhy() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    MessageBox::ClearHistory();
    FileDialogs::SetNextAnswer(Q(folder.Work("no/such/folder/p.qvp")));
    window->SaveProject();
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY(MessageBox::History().first().text.startsWith("The project could not be saved"));
  }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"

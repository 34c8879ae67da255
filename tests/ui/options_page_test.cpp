// The Options page and the Template dialog, driven through their real
// widgets on the offscreen platform, each against a temporary application
// folder with its own option.ini and template folders.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "platform/ini_file.h"
#include "tests/ui/dialog_buttons.h"
#include "tests/ui/ui_test_support.h"
#include "ui/file_dialogs.h"
#include "ui/lock_page.h"
#include "ui/main_wizard_dlg.h"
#include "ui/message_box.h"
#include "ui/options_page.h"
#include "ui/template_dlg.h"
#include "ui/text_convert.h"

namespace quorvel::ui {
namespace {

using testing::TestAppFolder;
using testing::Child;
using testing::WhenModalShown;
using testing::Press;

// Exact warning expected when the user switches the protection type list to its first entry; it is
// compared whole against the last message box entry, so any change of wording on the page fails
// the test.
const char kNoCookiesMessage[] =
    "\"No cookies\" protection type selected, without a cookie every time you open a new protected file, a "
    "password is needed!";
// Exact warning expected when the user switches to the second entry, session cookies; it is
// compared whole, as above.
const char kSessionCookiesMessage[] =
    "\"Session cookies\" protection type keeps the login in the visitor's browser for the session: users "
    "log in once and move from page to page of the site. The password is never sent to the web server. "
    "The login is forgotten when the tab is closed (over http, or pages opened from files) or when the "
    "browser is closed (over https).";

// The value of a key of section "Option" in the folder's option.ini, or
// "(none)".
QString Key(const TestAppFolder& folder, const char* key) {
  // The settings text is parsed again on each call, so the value is whatever the page has written
  // by now.
  std::optional<std::string> value = platform::IniDocument(folder.SettingsText()).Get("Option", key);
  // A missing key gives "(none)" rather than an empty string, so an absent key and a key written
  // empty compare differently.
  return value ? QString::fromStdString(*value) : QString("(none)");
}

// The five keys the page writes together on every change, in the same order as Shown, so file and
// page compare list against list; a fresh page after one click on the double-byte box gives {"0",
// "1", "1", "0", ""}.
QStringList OptionKeys(const TestAppFolder& folder) {
  return {Key(folder, "ProtectionType"), Key(folder, "Doublebytes"), Key(folder, "Backupfile"),
          Key(folder, "Redirect"), Key(folder, "URL")};
}

// What the page shows, in the order of the option keys.
QStringList Shown(COptionsPage& page) {
  // The protection type is the list index, so no selection reads "-1"; check boxes read "1" or
  // "0", the values option.ini holds.
  return {QString::number(page.protectionTypeList()->currentIndex()),
          page.doubleByteCheck()->isChecked() ? "1" : "0", page.backupCheck()->isChecked() ? "1" : "0",
          page.redirectCheck()->isChecked() ? "1" : "0", page.redirectUrlEdit()->text()};
}

// The user picks an entry of the drop-down list with the keyboard.
void ChooseProtectionType(COptionsPage& page, int index) {
  // Moves the selection one arrow key at a time, so the change goes through keyboard input, the
  // path that shows the warning, and not through a programmatic setCurrentIndex.
  QComboBox* list = page.protectionTypeList();
  list->setFocus();
  while (list->currentIndex() < index) QTest::keyClick(list, Qt::Key_Down);
  while (list->currentIndex() > index) QTest::keyClick(list, Qt::Key_Up);
}

// Used to prove that starting up or loading a project created no option.ini at all.
bool HasSettings(const TestAppFolder& folder) { return testing::Exists(folder.environment().settingsPath); }

// Writes the text as given, so tests can use either "\n" or "\r\n" line endings.
void WriteSettings(const TestAppFolder& folder, const std::string& text) {
  testing::WriteFile(folder.environment().settingsPath, text);
}

// Replaces the templates of both folders with empty pages of these names.
void SetTemplates(const TestAppFolder& folder, const std::vector<std::string>& multiUser,
                  const std::vector<std::string>& singlePassword) {
  // The single-password folder lies inside the multi-user one, so the single remove_all below
  // clears both, and names are appended directly, which relies on the folder path ending in a
  // slash.
  const std::string multiFolder = folder.environment().templatesFolder;
  const std::string singleFolder = multiFolder + "singlepassword/";
  std::filesystem::remove_all(multiFolder);
  // Recreates both levels at once, and leaves them empty when the name lists are empty.
  std::filesystem::create_directories(singleFolder);
  // Each template holds "%res" and nothing that asks for strong pages.
  for (const std::string& name : multiUser) testing::WriteFile(multiFolder + name, "<html>%res</html>");
  for (const std::string& name : singlePassword) testing::WriteFile(singleFolder + name, "<html>%res</html>");
}

// Column 0 of each top-level row, in the order the dialog displays them.
QStringList Rows(QTreeWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(0);
  return rows;
}

// Takes the first selected row; "(none)" keeps an empty selection distinct from a row named with
// an empty string.
QString SelectedRow(QTreeWidget* list) {
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? QString("(none)") : selected.first()->text(0);
}

// Exact, case-sensitive match in column 0; a name that is not listed stops the whole run with
// qFatal, so a wrong name cannot silently pass.
void SelectRow(QTreeWidget* list, const QString& name) {
  const QList<QTreeWidgetItem*> found = list->findItems(name, Qt::MatchExactly, 0);
  if (found.isEmpty()) qFatal("no template row %s", qPrintable(name));
  list->setCurrentItem(found.first());
}

}  // namespace

// Each private slot below is one Qt Test case; init runs before every one of them and initTestCase
// once before all.
class OptionsPageTest : public QObject {
  Q_OBJECT

 private:
  // Every test builds its own Fixture, so the temporary folder, the project and the page all start
  // fresh.
  struct Fixture {
    TestAppFolder folder;
    // Declared after folder, so folder.environment() is ready when the context is built; the
    // project starts as a default CProjectData.
    WizardContext context{CProjectData{}, folder.environment(), RunFunctions{}};
    // Built lazily, so a test can write option.ini or templates first; the page reads them in its
    // constructor.
    std::unique_ptr<COptionsPage> page;

    // The first call creates the page from the context and later calls return that same page.
    COptionsPage& Page() {
      if (!page) page = std::make_unique<COptionsPage>(context);
      return *page;
    }
    // A reference into the project the page reads and writes; tests assign through it and then
    // call ProjectLoaded to imitate loading a project.
    LockOptions& options() { return context.project.options; }
  };

 private slots:
  // Set up once for the whole run, before the first test.
  void initTestCase() { testing::InitUiTests(); }
  // Message and dialog records are global, so they are cleared before each test; otherwise counts
  // such as History().size() would carry over between tests.
  void init() {
    MessageBox::ClearHistory();
    FileDialogs::ClearRequests();
  }

  // Without option.ini the page shows the defaults: first protection entry, backups on, an empty
  // and disabled address box, and both templates "default.htm".
  void startUpWithoutASettingsFile() {
    Fixture f;
    COptionsPage& page = f.Page();
    QCOMPARE(Shown(page), (QStringList{"0", "0", "1", "0", ""}));
    QVERIFY(!page.redirectUrlEdit()->isEnabled());
    // LockOptions fields in order: session cookies, double byte, backup files, redirect, address,
    // template, single-password template.
    QCOMPARE(f.options(), (LockOptions{false, false, true, false, "", "default.htm", "default.htm"}));
    QVERIFY(!HasSettings(f.folder));
    QVERIFY(MessageBox::History().isEmpty());
  }

  // The listed template and an unlisted single-password name are both taken as written, and the
  // CRLF line endings are read as well.
  void startUpShowsTheSettingsFile() {
    Fixture f;
    SetTemplates(f.folder, {"a.htm"}, {});
    WriteSettings(f.folder, 
        "[Option]\r\nTemplate=a.htm\r\nTemplate_Single=b.htm\r\nProtectionType=1\r\nDoublebytes=1\r\n"
        "Backupfile=0\r\nRedirect=1\r\nURL=https://example.org/denied.html\r\n");
    const std::string before = f.folder.SettingsText();
    COptionsPage& page = f.Page();
    // ProtectionType=1 selects list index 1 and sets sessionCookies to true.
    QCOMPARE(Shown(page), (QStringList{"1", "1", "0", "1", "https://example.org/denied.html"}));
    QVERIFY(page.redirectUrlEdit()->isEnabled());
    QCOMPARE(f.options(),
             (LockOptions{true, true, false, true, "https://example.org/denied.html", "a.htm", "b.htm"}));
    // Reading shows no message and writes nothing.
    QVERIFY(MessageBox::History().isEmpty());
    QCOMPARE(f.folder.SettingsText(), before);
  }

  // A value with no list entry leaves the list at -1, yet the stored value 2 still turns session
  // cookies on.
  void unknownProtectionTypeLeavesTheListWithoutSelection() {
    Fixture f;
    WriteSettings(f.folder, "[Option]\nProtectionType=2\n");
    COptionsPage& page = f.Page();
    QCOMPARE(page.protectionTypeList()->currentIndex(), -1);
    QVERIFY(f.options().sessionCookies);
  }

  // One change through the list gives exactly one warning and writes all five keys, even though
  // only one of them changed.
  void protectionTypeTellsTheUserAndWritesAllFiveKeys() {
    Fixture f;
    COptionsPage& page = f.Page();
    ChooseProtectionType(page, 1);
    QCOMPARE(MessageBox::History().size(), 1);
    QCOMPARE(MessageBox::History().last().text, kSessionCookiesMessage);
    QCOMPARE(MessageBox::History().last().caption, "Quorvel");
    QCOMPARE(MessageBox::History().last().kind, MessageBox::Kind::kWarning);
    QVERIFY(f.options().sessionCookies);
    QCOMPARE(OptionKeys(f.folder), (QStringList{"1", "0", "1", "0", ""}));

    // Going back to index 0 shows the no-cookies text as the second message and writes ProjectType
    // 0.
    ChooseProtectionType(page, 0);
    QCOMPARE(MessageBox::History().size(), 2);
    QCOMPARE(MessageBox::History().last().text, kNoCookiesMessage);
    QVERIFY(!f.options().sessionCookies);
    QCOMPARE(Key(f.folder, "ProtectionType"), "0");

    // Set by the program (a project load), the choice shows nothing.
    f.context.project.options.sessionCookies = true;
    // The list follows the project to index 1, but the message count stays at 2, because only user
    // input warns.
    page.ProjectLoaded();
    QCOMPARE(page.protectionTypeList()->currentIndex(), 1);
    QCOMPARE(MessageBox::History().size(), 2);
  }

  // Each single change is written to option.ini at once, with the other four keys alongside.
  void everyChangeIsKeptForTheNextStart() {
    Fixture f;
    COptionsPage& page = f.Page();
    page.doubleByteCheck()->click();
    QCOMPARE(OptionKeys(f.folder), (QStringList{"0", "1", "1", "0", ""}));
    page.backupCheck()->click();
    QCOMPARE(OptionKeys(f.folder), (QStringList{"0", "1", "0", "0", ""}));
    page.redirectCheck()->click();
    QCOMPARE(OptionKeys(f.folder), (QStringList{"0", "1", "0", "1", ""}));
    // Every keystroke in the address box is written at once.
    const QString address = "https://x.org/";
    // One key per character; each keystroke writes the URL so far, so after "h" the file holds "h"
    // and after "ht" it holds "ht".
    for (int i = 0; i < address.size(); ++i) {
      QTest::keyClick(page.redirectUrlEdit(), address[i].toLatin1());
      QCOMPARE(Key(f.folder, "URL"), address.left(i + 1));
    }
    ChooseProtectionType(page, 1);
    QCOMPARE(OptionKeys(f.folder), (QStringList{"1", "1", "0", "1", address}));
    // The template names stay at their defaults, since no change here touches them.
    QCOMPARE(f.options(), (LockOptions{true, true, false, true, address.toStdString(), "default.htm", "default.htm"}));

    // A new window starts with the same options.
    CMainWizardDlg window(f.folder.environment());
    COptionsPage& next = *window.optionsPage();
    QCOMPARE(Shown(next), (QStringList{"1", "1", "0", "1", address}));
    QCOMPARE(window.project().options, f.options());
  }

  // The strong check box defaults to on when option.ini has no Strong key.
  void strongFormatIsKeptAndShownFromProjects() {
    Fixture f;
    COptionsPage& page = f.Page();
    // Strong by default: the settings file has no "Strong" key yet.
    QVERIFY(page.strongCheck()->isChecked());
    QVERIFY(f.options().strongFormat);
    // Turning it off writes Strong=0 together with the usual five keys.
    page.strongCheck()->click();
    QVERIFY(!f.options().strongFormat);
    QCOMPARE(Key(f.folder, "Strong"), "0");
    // The other option keys are written with it, as on every change.
    QCOMPARE(OptionKeys(f.folder), (QStringList{"0", "0", "1", "0", ""}));
    {
      // The window lives only in this block, so it reads the file as it stands now and is
      // destroyed before the test goes on.
      CMainWizardDlg window(f.folder.environment());
      QVERIFY(!window.optionsPage()->strongCheck()->isChecked());
      QVERIFY(!window.project().options.strongFormat);
    }
    // A loaded project's choice is shown, and option.ini keeps its own.
    f.options().strongFormat = true;
    // The page shows the project's choice, while the file keeps the 0 written by the user.
    page.ProjectLoaded();
    QVERIFY(page.strongCheck()->isChecked());
    QCOMPARE(Key(f.folder, "Strong"), "0");
  }

  // Protecting the site's other files is kept in option.ini with the
  // patterns kept public, shown from projects, and needs strong pages: with
  // compatible ones the box cannot be checked, and a project that asks for
  // both is refused on the Lock page until one of them is changed.
  void siteAssetsAreKeptAndNeedStrongPages() {
    // Asset protection starts off but can be checked, and the public-files box stays disabled
    // until it is.
    Fixture f;
    COptionsPage& page = f.Page();
    QVERIFY(!page.assetsCheck()->isChecked());
    QVERIFY(page.assetsCheck()->isEnabled());
    QVERIFY(!page.publicFilesEdit()->isEnabled());
    QVERIFY2(page.assetsNote()->text().contains("The names, sizes and folder layout of all files stay visible."),
             qPrintable(page.assetsNote()->text()));
    page.assetsCheck()->click();
    QVERIFY(f.options().protectAssets);
    QCOMPARE(Key(f.folder, "Assets"), "1");
    QVERIFY(page.publicFilesEdit()->isEnabled());
    // Every keystroke writes PublicFiles, so the whole typed text ends up in both the file and the
    // options.
    QTest::keyClicks(page.publicFilesEdit(), "downloads/ *.pdf");
    QCOMPARE(Key(f.folder, "PublicFiles"), "downloads/ *.pdf");
    QCOMPARE(f.options().publicFiles, std::string("downloads/ *.pdf"));
    // The embed budget, shown in KB and kept in bytes.
    QVERIFY(page.embedLimitBox()->isEnabled());
    // The box works in KB while the options hold bytes: 500 KB becomes 500 × 1024 = 512000, which
    // is both the kept budget and the EmbedLimit key.
    QCOMPARE(page.embedLimitBox()->value(), 2048);
    page.embedLimitBox()->setValue(500);
    QCOMPARE(f.options().embedBudget, std::uint64_t{512000});
    QCOMPARE(Key(f.folder, "EmbedLimit"), "512000");
    {
      // A new window reads the three asset settings back from option.ini and shows the budget
      // again as 500 KB.
      CMainWizardDlg window(f.folder.environment());
      QVERIFY(window.optionsPage()->assetsCheck()->isChecked());
      QCOMPARE(window.optionsPage()->publicFilesEdit()->text(), QString("downloads/ *.pdf"));
      QCOMPARE(window.optionsPage()->embedLimitBox()->value(), 500);
      QCOMPARE(window.project().options, f.options());
    }

    // Compatible pages: a checked box can still be cleared, and says Lock
    // refuses it; once cleared it cannot be checked again.
    page.strongCheck()->click();
    QVERIFY(!f.options().strongFormat);
    QVERIFY(page.assetsCheck()->isEnabled());
    QVERIFY2(page.assetsNote()->text().contains("Lock refuses this with compatible pages"),
             qPrintable(page.assetsNote()->text()));
    page.assetsCheck()->click();
    QVERIFY(!f.options().protectAssets);
    QCOMPARE(Key(f.folder, "Assets"), "0");
    // Once cleared under compatible pages, the check box and both of its fields are disabled.
    QVERIFY(!page.assetsCheck()->isEnabled());
    QVERIFY(!page.publicFilesEdit()->isEnabled());
    QVERIFY(!page.embedLimitBox()->isEnabled());
    QVERIFY2(page.assetsNote()->text().contains("It needs strong pages"), qPrintable(page.assetsNote()->text()));
    // A click on the disabled box changes nothing.
    page.assetsCheck()->click();
    QVERIFY(!page.assetsCheck()->isChecked());
    QVERIFY(!f.options().protectAssets);

    // A project that asks for both is shown as it is, without writing
    // option.ini, and the Lock page says why Lock cannot run.
    CMainWizardDlg window(f.folder.environment());
    window.project().files = {{"a.htm", "1 KB", f.folder.Work("a.htm")}};
    window.project().users = {{"alice", "pw", "", ""}};
    window.project().options.strongFormat = false;
    window.project().options.protectAssets = true;
    const std::string before = f.folder.SettingsText();
    // ProjectLoaded shows the conflicting project as it is and writes nothing, and UpdateCommands
    // makes the Lock page recompute its button and reason.
    window.optionsPage()->ProjectLoaded();
    window.lockPage()->UpdateCommands();
    QVERIFY(window.optionsPage()->assetsCheck()->isChecked());
    QCOMPARE(f.folder.SettingsText(), before);
    // The Lock button is found by its object name "lockButton".
    QVERIFY(!window.lockPage()->findChild<QPushButton*>("lockButton")->isEnabled());
    QVERIFY2(window.lockPage()->reasonLabel()->text().startsWith(
                 "Protecting the site's assets needs pages in the strong format!"),
             qPrintable(window.lockPage()->reasonLabel()->text()));
    // Still checked, so still enabled: clearing it removes the conflict and Lock is enabled again.
    window.optionsPage()->assetsCheck()->click();
    QVERIFY(window.lockPage()->findChild<QPushButton*>("lockButton")->isEnabled());
  }

  // The line under the check box says which format Lock writes now: it
  // follows the box, the chosen template (one without "%bstrong" cannot
  // make strong pages) and the password mode, which picks the template.
  void formatLineSaysWhatLockWrites() {
    // Both template folders get an "old.htm" without "%bstrong", so choosing it in either mode
    // yields compatible pages.
    Fixture f;
    const std::string folder = f.folder.environment().templatesFolder;
    testing::WriteFile(folder + "old.htm", "<script>var t = %users;</script>%res");
    testing::WriteFile(folder + "singlepassword/old.htm", "<script>var t = %users;</script>%res");
    const QString strong = "Lock writes strong pages: they resist attackers who copy the pages.";
    const QString compatible =
        "Lock writes compatible pages: they keep out casual visitors only, and an account holder can read the pages "
        "of other accounts.";
    const QString oldTemplate =
        "Lock writes compatible pages: the template \"old.htm\" cannot make strong pages. They keep out casual "
        "visitors only, and an account holder can read the pages of other accounts.";
    COptionsPage& page = f.Page();
    // Reads the line afresh on each call, after whatever the last step changed.
    auto line = [&] { return page.formatLine()->text(); };
    QVERIFY2(line().startsWith(strong), qPrintable(line()));
    page.strongCheck()->click();
    QCOMPARE(line(), compatible);
    page.strongCheck()->click();
    QVERIFY2(line().startsWith(strong), qPrintable(line()));

    struct Case {
      bool singlePassword;
      std::string multiUser, single;
      bool strongAsked;
      QString shown;
    };
    // Each case sets the mode, both template names and the strong box. In the third,
    // single-password mode uses default.htm, so the old multi-user template does not matter and
    // strong is shown; the fourth is the reverse of that.
    const std::vector<Case> cases = {
        {false, "old.htm", "default.htm", true, oldTemplate},
        {false, "old.htm", "default.htm", false, compatible},
        {true, "old.htm", "default.htm", true, strong},
        {true, "default.htm", "old.htm", true, oldTemplate},
        {false, "default.htm", "old.htm", true, strong},
    };
    for (const Case& c : cases) {
      f.context.project.singlePasswordMode = c.singlePassword;
      f.options().templateName = c.multiUser;
      f.options().singleTemplateName = c.single;
      f.options().strongFormat = c.strongAsked;
      // A project load, then the page shown after the password mode changed
      // on the Users page.
      page.ProjectLoaded();
      // Hiding and showing again makes the page recompute the line, as it does when the user comes
      // back from the Users page.
      page.hide();
      page.show();
      QVERIFY2(line().startsWith(c.shown), qPrintable(line() + " / " + c.shown));
    }
  }

  // Unchecking disables the address box but keeps its text, both in the box and in the options,
  // and writes Redirect=0.
  void redirectBoxFollowsItsCheckBox() {
    Fixture f;
    COptionsPage& page = f.Page();
    page.redirectCheck()->click();
    QVERIFY(page.redirectUrlEdit()->isEnabled());
    page.redirectUrlEdit()->setText("https://example.org/");
    page.redirectCheck()->click();
    QVERIFY(!page.redirectUrlEdit()->isEnabled());
    QCOMPARE(page.redirectUrlEdit()->text(), "https://example.org/");
    QVERIFY(!f.options().redirect);
    QCOMPARE(f.options().redirectUrl, std::string("https://example.org/"));
    QCOMPARE(Key(f.folder, "Redirect"), "0");
  }

  // A 20-character prefix plus 300 letters is 320 characters: option.ini gets all 320, while the
  // options keep the first 255.
  void longAddressIsWrittenWholeAndKeptTo255() {
    Fixture f;
    COptionsPage& page = f.Page();
    const QString address = "https://example.org/" + QString(300, 'a');
    page.redirectUrlEdit()->setText(address);
    QCOMPARE(Key(f.folder, "URL"), address);
    QCOMPARE(f.options().redirectUrl, address.left(255).toStdString());
  }

  // A project load with no option.ini shows the project's values and creates no file and no
  // message.
  void projectLoadWritesNothing() {
    Fixture f;
    COptionsPage& page = f.Page();
    f.options() = LockOptions{true, true, false, true, "https://example.org/", "t.htm", "s.htm"};
    page.ProjectLoaded();
    QCOMPARE(Shown(page), (QStringList{"1", "1", "0", "1", "https://example.org/"}));
    QVERIFY(page.redirectUrlEdit()->isEnabled());
    QVERIFY(!HasSettings(f.folder));
    QVERIFY(MessageBox::History().isEmpty());

    // With a settings file: not one byte of it changes.
    page.doubleByteCheck()->click();
    const std::string written = f.folder.SettingsText();
    f.options() = LockOptions{};
    page.ProjectLoaded();
    // Default LockOptions show backups on, so the defaults read "0", "0", "1", "0", "".
    QCOMPARE(Shown(page), (QStringList{"0", "0", "1", "0", ""}));
    QCOMPARE(f.folder.SettingsText(), written);
  }

  // The iteration count and the backup folder live in the project (and its
  // file), never in option.ini; what a lock run could not use is refused
  // where it is typed, with the reason, and the box shows what is kept.
  void iterationsAndBackupFolderAreCheckedWhereTyped() {
    Fixture f;
    COptionsPage& page = f.Page();
    // Counts the edits the page reports; refused input must not count.
    QSignalSpy edited(&page, &CWizardPage::ProjectEdited);
    struct Typed {
      QString text;
      std::uint32_t kept;
      QString shown;
      QString note;  // a part of what the page says; empty: says nothing
    };
    // Trace: 99999 is below 100000 and 10000001 is above 10000000, so each is refused and the box
    // goes back to the kept 100000. "0" and "" both keep 0 and show an empty box. "50" is refused
    // while 0 is kept, so the note names the default, 600000.
    const std::vector<Typed> iterations = {
        {"100000", 100000, "100000", ""},
        {"99999", 100000, "100000", "99999 iterations cannot be used: strong pages take from 100000 to 10000000"},
        {"10000001", 100000, "100000", "Lock keeps 100000."},
        {"0", 0, "", ""},
        {"2500000", 2500000, "2500000", ""},
        {"", 0, "", ""},
        {"50", 0, "", "Lock keeps the default, 600000."},
    };
    for (const Typed& typed : iterations) {
      page.iterationsEdit()->setText(typed.text);
      page.ApplyIterations();
      QCOMPARE(f.options().strongIterations, typed.kept);
      QCOMPARE(page.iterationsEdit()->text(), typed.shown);
      if (typed.note.isEmpty()) {
        QVERIFY(page.iterationsNote()->text().isEmpty());
      } else {
        QVERIFY2(page.iterationsNote()->text().contains(typed.note), qPrintable(page.iterationsNote()->text()));
      }
    }
    // Only accepted values that change the project report an edit; the three refused entries
    // report none.
    QCOMPARE(edited.count(), 4);  // 100000, 0, 2500000, empty

    // Trailing slashes are dropped, a relative path is refused and the last kept folder is shown
    // again, and an empty entry clears the folder.
    const std::vector<Typed> folders = {
        {"/srv/backups/site/", 0, "/srv/backups/site", "at its file's whole path below this folder"},
        {"backups", 0, "/srv/backups/site", "\"backups\" is not a whole path (from /): the backups stay in"},
        {"", 0, "", ""},
        {"../up", 0, "", "the backups stay beside each file"},
    };
    for (const Typed& typed : folders) {
      page.backupFolderEdit()->setText(typed.text);
      page.ApplyBackupFolder();
      QCOMPARE(PathToQt(f.options().backupFolder), typed.shown);
      QCOMPARE(page.backupFolderEdit()->text(), typed.shown);
      QVERIFY2(typed.note.isEmpty() ? page.backupFolderNote()->text().isEmpty()
                                    : page.backupFolderNote()->text().contains(typed.note),
               qPrintable(page.backupFolderNote()->text()));
    }
    // The two accepted folders, the whole path and the clearing, add 2 to the earlier 4.
    QCOMPARE(edited.count(), 6);
    // Typed: a usable value is in the project before the box is left (a
    // save by its shortcut does not move the focus); an unusable one waits.
    page.iterationsEdit()->setFocus();
    // Each keystroke that forms a usable count is applied at once; the box was empty, so the last
    // one, "250000", is kept.
    QTest::keyClicks(page.iterationsEdit(), "250000");
    QCOMPARE(f.options().strongIterations, 250000u);
    // "25000" is below the lowest usable count, so the kept value stays and no note shows while
    // the user is still typing.
    QTest::keyClick(page.iterationsEdit(), Qt::Key_Backspace);
    QCOMPARE(f.options().strongIterations, 250000u);
    QVERIFY(page.iterationsNote()->text().isEmpty());
    page.backupFolderEdit()->setFocus();
    QTest::keyClicks(page.backupFolderEdit(), "/mnt/b");
    QCOMPARE(f.options().backupFolder, std::string("/mnt/b"));
    // Clears the folder and counts afresh, so only the Browse step below is measured.
    page.backupFolderEdit()->clear();
    page.ApplyBackupFolder();
    edited.clear();
    // Chosen with Browse.
    FileDialogs::SetNextAnswer("/media/usb/backups");
    QTest::mouseClick(page.backupFolderButton(), Qt::LeftButton);
    QCOMPARE(f.options().backupFolder, std::string("/media/usb/backups"));
    // Neither the count nor the folder ever reaches option.ini.
    QVERIFY(!HasSettings(f.folder));

    // A loaded project's values are shown, without a word about them.
    f.options().strongIterations = 750000;
    f.options().backupFolder = "/other";
    // Loaded values are shown without a note, even though no user typed them.
    page.ProjectLoaded();
    QCOMPARE(page.iterationsEdit()->text(), QString("750000"));
    QCOMPARE(page.backupFolderEdit()->text(), QString("/other"));
    QVERIFY(page.backupFolderNote()->text().isEmpty());
    QVERIFY(!HasSettings(f.folder));
  }

  void failedSettingsWriteIsSaidOnce() {
    Fixture f;
    // A folder in the place of option.ini: it can be neither read nor written.
    std::filesystem::create_directory(f.folder.environment().settingsPath);
    COptionsPage& page = f.Page();
    QVERIFY(MessageBox::History().isEmpty());
    page.doubleByteCheck()->click();
    page.backupCheck()->click();
    page.redirectCheck()->click();
    // Six writes fail in all, three clicks and three keystrokes, yet one message is shown.
    QTest::keyClicks(page.redirectUrlEdit(), "abc");
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY(MessageBox::History().first().text.contains("next start"));
    QVERIFY(MessageBox::History().first().text.contains("option.ini"));
    // The page goes on working with the options in memory.
    QVERIFY(f.options().doubleByte);
    QVERIFY(!f.options().backupFiles);
    QCOMPARE(f.options().redirectUrl, std::string("abc"));
  }

  void templateDialogSelectsTheFirstRowTheNameBegins() {
    Fixture f;
    SetTemplates(f.folder, {"zz.htm", "defaults.htm", "default.html", "a.htm"}, {});
    // The name is matched in any case as a prefix, and "default.html" sorts before "defaults.htm",
    // so it is the first row that matches.
    WriteSettings(f.folder, "[Option]\nTemplate=DEFAULT\n");
    COptionsPage& page = f.Page();
    QStringList rows;
    QString selected;
    // Registered before OpenTemplateDialog because the dialog runs modally; the callback reads the
    // rows and presses Ok from inside it.
    WhenModalShown<CTemplateDlg>([&](CTemplateDlg* d) {
      rows = Rows(d->templateList());
      selected = SelectedRow(d->templateList());
      Press(d, QDialogButtonBox::Ok);
    });
    // Ok stores the selected row both in the options and as the Template key.
    page.OpenTemplateDialog();
    QCOMPARE(rows, (QStringList{"a.htm", "default.html", "defaults.htm", "zz.htm"}));
    QCOMPARE(selected, "default.html");
    QCOMPARE(f.options().templateName, std::string("default.html"));
    QCOMPARE(Key(f.folder, "Template"), "default.html");

    // A name that is not listed gives the first row.
    f.options().templateName = "gone.htm";
    WhenModalShown<CTemplateDlg>([&](CTemplateDlg* d) {
      selected = SelectedRow(d->templateList());
      Press(d, QDialogButtonBox::Ok);
    });
    page.OpenTemplateDialog();
    QCOMPARE(selected, "a.htm");
    QCOMPARE(f.options().templateName, std::string("a.htm"));
  }

  void templateDialogListsTheUsersOwnTemplatesFirst() {
    Fixture f;
    SetTemplates(f.folder, {"default.htm", "plain.htm"}, {"default.htm"});
    // The user's folder has its own single-password subfolder, as the program's does.
    const std::string user = f.folder.Work("user-templates/");
    std::filesystem::create_directories(user + "singlepassword");
    testing::WriteFile(user + "mine.htm", "<html>%res</html>");
    testing::WriteFile(user + "plain.htm", "<html>mine %res</html>");
    testing::WriteFile(user + "singlepassword/shared.htm", "<html>%res</html>");
    f.context.environment.userTemplatesFolder = user;
    COptionsPage& page = f.Page();
    QStringList multiRows, singleRows;
    QString plainPath;
    WhenModalShown<CTemplateDlg>([&](CTemplateDlg* d) {
      multiRows = Rows(d->templateList());
      // Column 1 holds the file path of each row; it is used to tell which plain.htm was listed.
      for (int i = 0; i < d->templateList()->topLevelItemCount(); ++i)
        if (d->templateList()->topLevelItem(i)->text(0) == "plain.htm")
          plainPath = d->templateList()->topLevelItem(i)->text(1);
      Child<QRadioButton>(d, "singleUserRadio")->click();
      singleRows = Rows(d->templateList());
      Press(d, QDialogButtonBox::Cancel);
    });
    page.OpenTemplateDialog();
    // The user's plain.htm hides the program's one of the same name.
    QCOMPARE(multiRows, (QStringList{"mine.htm", "plain.htm", "default.htm"}));
    QCOMPARE(plainPath, QString::fromStdString(user + "plain.htm"));
    // The single-password list follows the same rule with its own folders.
    QCOMPARE(singleRows, (QStringList{"shared.htm", "default.htm"}));
  }

  void templateDialogKeepsBothChoicesAcrossModes() {
    Fixture f;
    SetTemplates(f.folder, {"m1.htm", "m2.htm"}, {"s1.htm", "s2.htm"});
    COptionsPage& page = f.Page();
    QStringList singleRows;
    QString multiSelectedAgain;
    WhenModalShown<CTemplateDlg>([&](CTemplateDlg* d) {
      // A selection is kept for each mode while the radio buttons switch between the lists.
      SelectRow(d->templateList(), "m2.htm");
      Child<QRadioButton>(d, "singleUserRadio")->click();
      singleRows = Rows(d->templateList());
      SelectRow(d->templateList(), "s2.htm");
      Child<QRadioButton>(d, "multiUserRadio")->click();
      multiSelectedAgain = SelectedRow(d->templateList());
      Press(d, QDialogButtonBox::Ok);
    });
    page.OpenTemplateDialog();
    QCOMPARE(singleRows, (QStringList{"s1.htm", "s2.htm"}));
    QCOMPARE(multiSelectedAgain, "m2.htm");
    // Ok stores both choices and writes both keys.
    QCOMPARE(f.options().templateName, std::string("m2.htm"));
    QCOMPARE(f.options().singleTemplateName, std::string("s2.htm"));
    QCOMPARE(Key(f.folder, "Template"), "m2.htm");
    QCOMPARE(Key(f.folder, "Template_Single"), "s2.htm");
    // The radio buttons only choose the folder shown.
    QVERIFY(!f.context.project.singlePasswordMode);
  }

  void templateDialogOpensOnTheSinglePasswordFolderInThatMode() {
    Fixture f;
    SetTemplates(f.folder, {"m1.htm"}, {"s1.htm"});
    COptionsPage& page = f.Page();
    // Set before opening, so the dialog starts on the single-password list.
    f.context.project.singlePasswordMode = true;
    bool singleChecked = false;
    QStringList rows;
    WhenModalShown<CTemplateDlg>([&](CTemplateDlg* d) {
      singleChecked = Child<QRadioButton>(d, "singleUserRadio")->isChecked();
      rows = Rows(d->templateList());
      Press(d, QDialogButtonBox::Cancel);
    });
    page.OpenTemplateDialog();
    QVERIFY(singleChecked);
    QCOMPARE(rows, QStringList{"s1.htm"});
  }

  void templateDialogCancelChangesNothing() {
    Fixture f;
    SetTemplates(f.folder, {"m1.htm", "m2.htm"}, {});
    WriteSettings(f.folder, "[Option]\nTemplate=m1.htm\n");
    const std::string before = f.folder.SettingsText();
    COptionsPage& page = f.Page();
    // A selection then Cancel: the options and every byte of option.ini stay as they were.
    WhenModalShown<CTemplateDlg>([&](CTemplateDlg* d) {
      SelectRow(d->templateList(), "m2.htm");
      Press(d, QDialogButtonBox::Cancel);
    });
    page.OpenTemplateDialog();
    QCOMPARE(f.options().templateName, std::string("m1.htm"));
    // Template_Single was absent from the file, so the default name stays.
    QCOMPARE(f.options().singleTemplateName, std::string("default.htm"));
    QCOMPARE(f.folder.SettingsText(), before);
  }

  void templateDialogOpensATemplateOnDoubleClick() {
    Fixture f;
    SetTemplates(f.folder, {"m1.htm", "m2.htm"}, {});
    COptionsPage& page = f.Page();
    // Cleared first so that only the link opened by this double-click is recorded.
    testing::OpenedLinks().clear();
    WhenModalShown<CTemplateDlg>([&](CTemplateDlg* d) {
      QTreeWidget* list = d->templateList();
      // Row 1 is "m2.htm" in the sorted list; it is clicked and then double-clicked at its center,
      // as a user would.
      const QRect row = list->visualItemRect(list->topLevelItem(1));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
      Press(d, QDialogButtonBox::Cancel);
    });
    page.OpenTemplateDialog();
    // The program folder path of the double-clicked template is opened, while the chosen name
    // stays unchanged.
    QCOMPARE(testing::OpenedLinks(), QStringList{QString::fromStdString(f.folder.environment().templatesFolder + "m2.htm")});
    QCOMPARE(f.options().templateName, std::string("default.htm"));
  }

  void templateDialogWithoutTemplatesKeepsTheNames() {
    Fixture f;
    SetTemplates(f.folder, {}, {});
    WriteSettings(f.folder, "[Option]\nTemplate=mine.htm\nTemplate_Single=ours.htm\n");
    COptionsPage& page = f.Page();
    int rows = -1;
    // With both folders empty the list has no rows, and Ok must not blank the stored names.
    WhenModalShown<CTemplateDlg>([&](CTemplateDlg* d) {
      rows = d->templateList()->topLevelItemCount();
      Press(d, QDialogButtonBox::Ok);
    });
    page.OpenTemplateDialog();
    QCOMPARE(rows, 0);
    QCOMPARE(f.options().templateName, std::string("mine.htm"));
    QCOMPARE(Key(f.folder, "Template_Single"), "ours.htm");
  }
};

}  // namespace quorvel::ui

// Creates the application for the offscreen tests and runs every private slot; the moc include
// below is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(quorvel::ui::OptionsPageTest)
#include "options_page_test.moc"

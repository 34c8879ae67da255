// The window as a desktop launcher starts it: a project file named on the
// command line is loaded at start-up (a failed one says why and leaves an
// empty window), and an installed copy's lock runs take the user's own
// templates before the program's.
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "persist/project_file.h"
#include "tests/support/page_reader.h"
#include "tests/ui/ui_test_support.h"
#include "ui/file_list_model.h"
#include "ui/lock_page.h"
#include "ui/message_box.h"
#include "ui/select_files_page.h"

using namespace quorvel;
using namespace quorvel::ui;
using namespace quorvel::ui::testing;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Reads a command line of the window into `environment`, starting from the
// test folder's own.
bool Parse(const TestAppFolder& folder, QStringList arguments, QString& projectFile, std::string& error) {
  UiEnvironment environment = folder.environment();
  arguments.prepend("quorvel");
  return ParseEnvironmentArguments(arguments, environment, projectFile, error);
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitUiTests(); }
  void init() { MessageBox::ClearHistory(); }

  void projectFileOnTheCommandLine_data() {
    QTest::addColumn<QString>("given");
    QTest::newRow("absolute path") << "ABS";
    QTest::newRow("relative path") << "REL";
    QTest::newRow("file URL") << "URL";
    QTest::newRow("after an option") << "OPT";
  }

  void projectFileOnTheCommandLine() {
    QFETCH(QString, given);
    TestAppFolder folder;
    const std::string path = folder.Work("my site.qvp");
    QStringList arguments;
    if (given == "ABS") arguments = {Q(path)};
    if (given == "URL") arguments = {QUrl::fromLocalFile(Q(path)).toString()};
    if (given == "OPT") arguments = {"--settings", Q(folder.environment().settingsPath), Q(path)};
    const QString before = QDir::currentPath();
    if (given == "REL") {
      QDir::setCurrent(Q(folder.Work("")));
      arguments = {"my site.qvp"};
    }
    QString projectFile;
    std::string error;
    const bool parsed = Parse(folder, arguments, projectFile, error);
    QDir::setCurrent(before);
    QVERIFY2(parsed, error.c_str());
    QCOMPARE(projectFile, Q(path));
  }

  void withoutAProjectNothingIsLoadedAndTwoAreRefused() {
    TestAppFolder folder;
    QString projectFile = "left over";
    std::string error;
    QVERIFY(Parse(folder, {}, projectFile, error));
    QVERIFY(projectFile.isEmpty());
    QVERIFY(!Parse(folder, {Q(folder.Work("a.qvp")), Q(folder.Work("b.qvp"))}, projectFile, error));
    QVERIFY2(error.find("b.qvp") != std::string::npos, error.c_str());
  }

  void projectNamedAtStartUpFillsThePages() {
    TestAppFolder folder("[Option]\nBackupfile=1\n");
    const std::string settingsBefore = folder.SettingsText();
    WriteFile(folder.Work("index.html"), "<p>index</p>");
    WriteFile(folder.Work("about.htm"), "<p>about</p>");
    CProjectData saved;
    saved.files = {MakeFileItem(folder.Work("index.html")), MakeFileItem(folder.Work("about.htm"))};
    saved.users = {{"alice", "s3cret", "", ""}};
    saved.options.backupFiles = false;
    const std::string path = folder.Work("site.qvp");
    QVERIFY(SaveProject(saved, path).ok);

    auto window = StartWindow(folder);
    QVERIFY(window->LoadProjectFile(Q(path)));
    QCOMPARE(window->project().files, saved.files);
    QCOMPARE(window->project().users, saved.users);
    QCOMPARE(window->project().options.backupFiles, false);
    QCOMPARE(window->selectFilesPage()->fileModel()->rowCount(), 2);
    QVERIFY(MessageBox::History().isEmpty());
    QCOMPARE(folder.SettingsText(), settingsBefore);
  }

  void projectThatCannotBeLoadedAtStartUpSaysWhy() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    MessageBox::ClearHistory();
    const QString missing = Q(folder.Work("gone.qvp"));
    QVERIFY(!window->LoadProjectFile(missing));
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY2(MessageBox::History().first().text.contains(missing), qPrintable(MessageBox::History().first().text));
    QVERIFY(window->project().files.empty());
    QVERIFY(window->isVisible());
  }

  // The user's own default.htm hides the program's, which is no template
  // at all: a run that took the program's would fail.
  void lockTakesTheUsersOwnTemplateFirst() {
    TestAppFolder folder;
    UiEnvironment environment = folder.environment();
    const std::string user = folder.Work("data/quorvel/templates/");
    std::filesystem::create_directories(user + "singlepassword");
    std::filesystem::copy_file(environment.templatesFolder + "default.htm", user + "default.htm");
    WriteFile(environment.templatesFolder + "default.htm", "not a usable template");
    environment.userTemplatesFolder = user;
    QCOMPARE(environment.Paths().TemplateFolders(), (std::vector<std::string>{user, environment.templatesFolder}));

    CMainWizardDlg window(environment);
    window.show();
    WriteFile(folder.Work("index.html"), "<p>index</p>");
    window.project().files = {MakeFileItem(folder.Work("index.html"))};
    window.project().users = {{"alice", "s3cret", "", ""}};
    window.project().options.templateName = "default.htm";
    CLockPage* page = window.lockPage();
    MessageBox::ClearHistory();
    QSignalSpy ended(page, &CLockPage::RunMessagesShown);
    QTest::mouseClick(page->findChild<QPushButton*>("lockButton"), Qt::LeftButton);
    QVERIFY(ended.wait(20000));
    QVERIFY(!MessageBox::History().isEmpty());
    QVERIFY(MessageBox::History().first().text.startsWith("Lock File(s) successfully!"));
    QCOMPARE(quorvel::testing::OpenLockedPage(ReadFile(folder.Work("index.html")), "alice", "s3cret").value_or("<none>"),
             std::string("<p>index</p>"));
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"

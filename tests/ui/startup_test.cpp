// The window as a desktop launcher starts it: a project file named on the
// command line is loaded at start-up (a failed one says why and leaves an
// empty window), and an installed copy's lock runs take the user's own
// templates before the program's.
#include <QCheckBox>
#include <QDir>
#include <QProcess>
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
#include "ui/options_page.h"
#include "ui/select_files_page.h"

using namespace quorvel;
using namespace quorvel::ui;
using namespace quorvel::ui::testing;

namespace {

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Reads a command line of the window into `environment`, starting from the
// test folder's own.
bool Parse(const TestAppFolder& folder, QStringList arguments, QString& projectFile, std::string& error) {
  // A copy, so the parser may change it without touching the folder's own environment; only
  // `projectFile` and `error` reach the caller.
  UiEnvironment environment = folder.environment();
  // The caller's list holds only what follows the program name, as the test rows do, so a name is
  // put in front.
  arguments.prepend("quorvel");
  return ParseEnvironmentArguments(arguments, environment, projectFile, error);
}

// `exitCode` is -1 when the program timed out or did not exit normally; `out` and `err` are its
// decoded standard output and error.
struct ProcessResult {
  int exitCode;
  QString out;
  QString err;
};

// Runs the window program with `arguments` on a window system that does not
// exist: a program that started its window would fail to start instead.
ProcessResult RunWindowProgram(const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Only this one variable is changed; the rest is the test process's own environment.
  environment.insert("QT_QPA_PLATFORM", "no-such-platform");
  process.setProcessEnvironment(environment);
  process.start(QUORVEL_WINDOW_PATH, arguments);
  // Allows 30 s; on a timeout the child is killed and waited for again, so it has ended before
  // `process` is destroyed.
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    // The text lands in `err`, so a failing check on the exit code can show why.
    return {-1, "", "did not finish"};
  }
  // After a crash exitCode() means nothing, so -1 is returned in its place.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAllStandardOutput()),
          QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace

// Each private slot is one test. init() empties the message box history before every test, so
// History() holds only the boxes that test caused.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitUiTests(); }
  void init() { MessageBox::ClearHistory(); }

  // Each tag picks one way of writing the same project path on the command line; every row must
  // resolve to the same absolute path.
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
    // The name has a space, so this also checks that it stays one argument; in the URL row the
    // space becomes %20 and must be decoded back.
    const std::string path = folder.Work("my site.qvp");
    QStringList arguments;
    if (given == "ABS") arguments = {Q(path)};
    if (given == "URL") arguments = {QUrl::fromLocalFile(Q(path)).toString()};
    // The project follows an option with a value, so the parser must take the settings path as
    // that value and not as the project.
    if (given == "OPT") arguments = {"--settings", Q(folder.environment().settingsPath), Q(path)};
    // REL changes the process-wide working directory; it is put back before any check, because a
    // failing check returns at once and would leave the next test in work/.
    const QString before = QDir::currentPath();
    if (given == "REL") {
      // Work("") is the work/ folder itself, ending in a slash.
      QDir::setCurrent(Q(folder.Work("")));
      arguments = {"my site.qvp"};
    }
    QString projectFile;
    std::string error;
    const bool parsed = Parse(folder, arguments, projectFile, error);
    QDir::setCurrent(before);
    QVERIFY2(parsed, error.c_str());
    // The directory was already restored, so a match proves the relative name was resolved while
    // parsing.
    QCOMPARE(projectFile, Q(path));
  }

  void withoutAProjectNothingIsLoadedAndTwoAreRefused() {
    TestAppFolder folder;
    // Set beforehand to show that parsing no arguments empties the project name instead of leaving
    // it.
    QString projectFile = "left over";
    std::string error;
    QVERIFY(Parse(folder, {}, projectFile, error));
    QVERIFY(projectFile.isEmpty());
    // A second project name is refused, and the error names it (b.qvp), not the first.
    QVERIFY(!Parse(folder, {Q(folder.Work("a.qvp")), Q(folder.Work("b.qvp"))}, projectFile, error));
    QVERIFY2(error.find("b.qvp") != std::string::npos, error.c_str());
  }

  void helpAndVersionAreAskedForOnTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("looksAsked");  // what the program checks before Qt starts
    QTest::addColumn<int>("request");
    QTest::newRow("nothing") << QStringList{} << false << int(StartRequest::kWindow);
    QTest::newRow("a project") << QStringList{"site.qvp"} << false << int(StartRequest::kWindow);
    QTest::newRow("--help") << QStringList{"--help"} << true << int(StartRequest::kHelp);
    QTest::newRow("-h") << QStringList{"-h"} << true << int(StartRequest::kHelp);
    QTest::newRow("--help beside a project") << QStringList{"site.qvp", "--help"} << true << int(StartRequest::kHelp);
    QTest::newRow("--version") << QStringList{"--version"} << true << int(StartRequest::kVersion);
    // The quick check sees --help and answers yes, but the full parser takes it as the settings
    // file's value and starts the window.
    QTest::newRow("a settings file named --help") << QStringList{"--settings", "--help"} << true
                                                  << int(StartRequest::kWindow);
    // After "--" the word is a project name, and both checks agree that nothing was asked for.
    QTest::newRow("a project named --help") << QStringList{"--", "--help"} << false << int(StartRequest::kWindow);
  }

  void helpAndVersionAreAskedForOnTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, looksAsked);
    QFETCH(int, request);
    TestAppFolder folder;
    UiEnvironment environment = folder.environment();
    QString projectFile;
    std::string error;
    // Preset to a value the kWindow and kHelp rows don't expect, so those rows show that the
    // parser wrote `asked`.
    StartRequest asked = StartRequest::kVersion;
    arguments.prepend("quorvel");
    QVERIFY2(ParseEnvironmentArguments(arguments, environment, projectFile, error, &asked), error.c_str());
    QCOMPARE(int(asked), request);
    // The quick check is given the same list, program name included.
    QCOMPARE(AsksForText(arguments), looksAsked);
  }

  // Both print and end before any window system is needed.
  void helpAndVersionPrintInsteadOfStartingTheWindow() {
    ProcessResult result = RunWindowProgram({"--help"});
    QCOMPARE(result.exitCode, 0);
    // The whole output must equal the usage constant, and the usage line is checked inside it too.
    QCOMPARE(result.out, QString(kWindowUsageText));
    QVERIFY2(result.out.contains("quorvel [--settings FILE] [--templates-dir DIR] [FILE.qvp]"), qPrintable(result.out));

    TestAppFolder folder;
    const QString settings = Q(folder.Work("mine.ini"));
    const QString templates = Q(folder.Work("templates"));
    // --version echoes both paths: the settings path as given, and the templates path with a "/"
    // added, so ".../work/templates" prints as ".../work/templates/".
    result = RunWindowProgram({"--version", "--settings", settings, "--templates-dir", templates});
    QCOMPARE(result.exitCode, 0);
    // QUORVEL_VERSION is joined to its neighbours by literal concatenation, so it must expand to a
    // string literal.
    QCOMPARE(result.out, "quorvel " QUORVEL_VERSION "\nsettings: " + settings + "\ntemplates: " + templates + "/\n");
    // Printing the version must not create the settings file it names.
    QVERIFY(!Exists(folder.Work("mine.ini")));

    // An unknown option wins over --help: exit code 2, the bad option named on standard error, and
    // nothing printed on standard output.
    result = RunWindowProgram({"--help", "--bogus"});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains("bogus"), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
  }

  void settingsThatCannotBeUsedAreShownOnceAtStartUp_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<bool>("backups");
    // Backupfile=0 turns backups off. In the other rows the unusable settings fall back to the
    // defaults, where backups are on (Backupfile default 1).
    QTest::newRow("usable") << "[Option]\nBackupfile=0\nDoublebytes=1\n" << QStringList{} << false;
    QTest::newRow("not numbers")
        << "[Option]\nBackupfile=yes\nRedirect=on\n"
        << QStringList{"Backupfile=yes is not a number; the default 1 is used",
                       "Redirect=on is not a number; the default 0 is used"}
        << true;
    QTest::newRow("template outside its folder")
        << "[Option]\nTemplate=../x.htm\n"
        << QStringList{"Template=../x.htm is not a template file name; default.htm is used"} << true;
  }

  void settingsThatCannotBeUsedAreShownOnceAtStartUp() {
    QFETCH(QString, settings);
    QFETCH(QStringList, problems);
    QFETCH(bool, backups);
    // option.ini is written with the row's text before the window reads it.
    TestAppFolder folder(settings.toStdString());
    const std::string before = folder.SettingsText();
    auto window = StartWindow(folder);
    // Lets anything queued at start-up run before the history is read.
    QCoreApplication::processEvents();
    if (problems.isEmpty()) {
      QVERIFY(MessageBox::History().isEmpty());
    } else {
      // Exactly one box for any number of problems: the two problems in "not numbers" share one
      // message.
      QCOMPARE(MessageBox::History().size(), 1);
      const MessageBox::Shown& shown = MessageBox::History().first();
      QCOMPARE(int(shown.kind), int(MessageBox::Kind::kWarning));
      QCOMPARE(shown.caption, QString("Quorvel"));
      QVERIFY2(shown.text.contains(Q(folder.environment().settingsPath)), qPrintable(shown.text));
      for (const QString& problem : problems) QVERIFY2(shown.text.contains(problem), qPrintable(shown.text));
    }
    // The defaults are what the window uses, and the file is left as it was.
    QCOMPARE(window->optionsPage()->backupCheck()->isChecked(), backups);
    QCOMPARE(window->project().options.backupFiles, backups);
    // Byte for byte, so the window did not write the defaults back over the bad values.
    QCOMPARE(folder.SettingsText(), before);
  }

  void projectNamedAtStartUpFillsThePages() {
    // The settings say backups on and the saved project says off; after loading, the project's
    // value must win while option.ini stays unchanged.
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
    // The file page's model gets one row per saved file, two here.
    QCOMPARE(window->selectFilesPage()->fileModel()->rowCount(), 2);
    QVERIFY(MessageBox::History().isEmpty());
    QCOMPARE(folder.SettingsText(), settingsBefore);
  }

  void projectThatCannotBeLoadedAtStartUpSaysWhy() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    // Cleared again after start-up, so only the load's own message is counted.
    MessageBox::ClearHistory();
    const QString missing = Q(folder.Work("gone.qvp"));
    // gone.qvp is never written, so the load must fail.
    QVERIFY(!window->LoadProjectFile(missing));
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY2(MessageBox::History().first().text.contains(missing), qPrintable(MessageBox::History().first().text));
    QVERIFY(window->project().files.empty());
    // The window stays up with an empty project after the failure.
    QVERIFY(window->isVisible());
  }

  // The user's own default.htm hides the program's, which is no template
  // at all: a run that took the program's would fail.
  void lockTakesTheUsersOwnTemplateFirst() {
    TestAppFolder folder;
    UiEnvironment environment = folder.environment();
    // Ends in "/" because the subfolder and file names below are appended to it directly.
    const std::string user = folder.Work("data/quorvel/templates/");
    std::filesystem::create_directories(user + "singlepassword");
    // The real fixture is copied to the user folder before the program's copy is overwritten; in
    // the other order the user copy would be the junk.
    std::filesystem::copy_file(environment.templatesFolder + "default.htm", user + "default.htm");
    WriteFile(environment.templatesFolder + "default.htm", "not a usable template");
    environment.userTemplatesFolder = user;
    // The user folder is searched first, then the program's.
    QCOMPARE(environment.Paths().TemplateFolders(), (std::vector<std::string>{user, environment.templatesFolder}));

    CMainWizardDlg window(environment);
    window.show();
    WriteFile(folder.Work("index.html"), "<p>index</p>");
    window.project().files = {MakeFileItem(folder.Work("index.html"))};
    window.project().users = {{"alice", "s3cret", "", ""}};
    window.project().options.templateName = "default.htm";
    // Compatible pages, which the test reads back with the minimal parser.
    window.project().options.strongFormat = false;
    CLockPage* page = window.lockPage();
    // The project was filled in directly rather than through the pages, so the page's commands are
    // refreshed before its button is clicked.
    page->UpdateCommands();
    MessageBox::ClearHistory();
    // The spy exists before the click, so an early signal is not missed.
    QSignalSpy ended(page, &CLockPage::RunMessagesShown);
    QTest::mouseClick(page->findChild<QPushButton*>("lockButton"), Qt::LeftButton);
    QVERIFY(ended.wait(20000));
    QVERIFY(!MessageBox::History().isEmpty());
    QVERIFY(MessageBox::History().first().text.startsWith("Lock File(s) successfully!"));
    QCOMPARE(quorvel::testing::OpenLockedPage(ReadFile(folder.Work("index.html")), "alice", "s3cret").value_or("<none>"),
             std::string("<p>index</p>"));
  }
};

// QTEST_MAIN creates the application and runs every slot. The .moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"

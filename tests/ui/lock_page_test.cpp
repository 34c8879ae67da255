// The Lock page with runs scripted by the test: progress, result rows and
// outcomes reaching the window from the worker thread, pages locked during a
// run, a second press ignored, cancellation, and the snapshot a run reads.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <atomic>

#include "engine/lock_run.h"
#include "engine/project_data.h"
#include "persist/project_file.h"
#include "tests/ui/ui_test_support.h"
#include "ui/file_list_model.h"
#include "ui/lock_page.h"
#include "ui/user_list_model.h"
#include "ui/message_box.h"
#include "ui/options_page.h"
#include "ui/page_tab_ctrl.h"
#include "ui/progress_dlg.h"
#include "ui/run_bridge.h"
#include "ui/select_files_page.h"
#include "ui/user_list_page.h"

using namespace quorvel;
using namespace quorvel::ui;
using namespace quorvel::ui::testing;

namespace {

// A lock run that behaves like the engine's, one step per file, and can be
// held before each file so the test sees the window mid-run.
struct ScriptedLock {
  QSemaphore* gate = nullptr;  // one release per file when set
  std::atomic<int> runs = 0;
  std::vector<std::string> pathsSeen;

  RunOutcome operator()(CProjectData& project, RunHost& host, const LockEnvironment&) {
    ++runs;
    pathsSeen.clear();
    const int n = static_cast<int>(project.files.size());
    host.ShowProgress();
    host.SetProgressRange(1, n);
    host.SetProgressPosition(0);
    host.ClearResultRows();
    bool cancelled = false;
    for (int i = 0; i < n; ++i) {
      const FileItem& file = project.files[static_cast<std::size_t>(i)];
      pathsSeen.push_back(file.path);
      if (gate) gate->acquire();
      cancelled = cancelled || host.CancelRequested();
      FileItem row{file.fileName, "1 KB", file.path};
      FileOutcome outcome = cancelled ? FileOutcome::kCancelled
                            : i == 1  ? FileOutcome::kFailed
                                      : FileOutcome::kLocked;
      host.ReportFile(
          {static_cast<std::size_t>(i), file.path, outcome, outcome == FileOutcome::kFailed ? "disk full" : "", row});
      host.SetProgressPosition(i + 1);
    }
    host.HideProgress();
    host.ReportRunEnd({.kind = RunKind::kLock});
    return RunOutcome::kCompleted;
  }
};

// Lists `count` pages and one account, and tells the Lock page, as the
// lists' own edits would.
void AddFiles(CMainWizardDlg& window, int count) {
  CProjectData& project = window.project();
  for (int i = 0; i < count; ++i) {
    std::string name = "page" + std::to_string(i) + ".htm";
    project.files.push_back({name, "1 KB", "/site/" + name});
  }
  if (project.users.empty()) project.users.push_back({"alice", "s3cret", "", ""});
  window.lockPage()->UpdateCommands();
}

bool WaitForRunEnd(CLockPage& page) {
  QSignalSpy shown(&page, &CLockPage::RunMessagesShown);
  return shown.wait(10000);
}

}  // namespace

class LockPageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitUiTests(); }
  void init() { MessageBox::ClearHistory(); }

  void progressRowsAndOutcomesOfARun() {
    TestAppFolder folder;
    auto script = std::make_shared<ScriptedLock>();
    RunFunctions runs;
    runs.lock = [script](CProjectData& p, RunHost& h, const LockEnvironment& e) { return (*script)(p, h, e); };
    auto window = StartWindow(folder, runs);
    AddFiles(*window, 3);
    CLockPage* page = window->lockPage();
    // Rows of an earlier run are replaced.
    window->project().lockedFiles.push_back({"old.htm", "", "/old.htm"});
    page->resultModel()->Reload();

    QTest::mouseClick(page->findChild<QPushButton*>("lockButton"), Qt::LeftButton);
    QVERIFY(WaitForRunEnd(*page));

    QCOMPARE(script->runs.load(), 1);
    const auto& rows = window->project().lockedFiles;
    QCOMPARE(rows.size(), std::size_t{3});
    QCOMPARE(rows[2].path, std::string("/site/page2.htm"));
    CFileListModel* model = page->resultModel();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 5);
    const QStringList headers = {"FileName", "Size", "Path", "Result", "Type"};
    for (int c = 0; c < 5; ++c) QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), headers[c]);
    QCOMPARE(model->index(2, CFileListModel::kType).data().toString(), QString("page"));
    // The rows say what is on disk: these pages were never written.
    QCOMPARE(model->index(0, CFileListModel::kResult).data().toString(),
             QString("locked, but the page on disk is not protected now"));
    QCOMPARE(model->index(1, CFileListModel::kResult).data().toString(), QString("failed: disk full; not locked"));
    QCOMPARE(model->index(2, CFileListModel::kFileName).data().toString(), QString("page2.htm"));

    QProgressBar* bar = page->progressDlg()->progressBar();
    QCOMPARE(bar->value(), 3);
    QCOMPARE(bar->maximum(), 3);
    QVERIFY(!page->progressDlg()->isVisible());
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY(MessageBox::History().first().kind == MessageBox::Kind::kWarning);
    QVERIFY(MessageBox::History().first().text.contains("failed: 1"));
    QCOMPARE(MessageBox::History().first().caption, QString("Quorvel"));
    // Every column at least 10 pixels wide.
    for (int c = 0; c < 5; ++c) QVERIFY(page->resultList()->columnWidth(c) >= 10);
  }

  void duringARunPagesAreLockedAndASecondPressDoesNothing() {
    TestAppFolder folder;
    QSemaphore gate;
    auto script = std::make_shared<ScriptedLock>();
    script->gate = &gate;
    RunFunctions runs;
    runs.lock = [script](CProjectData& p, RunHost& h, const LockEnvironment& e) { return (*script)(p, h, e); };
    auto window = StartWindow(folder, runs);
    AddFiles(*window, 3);
    CLockPage* page = window->lockPage();
    auto* lockButton = page->findChild<QPushButton*>("lockButton");

    page->findChild<QPushButton*>("lockButton")->click();
    QVERIFY(page->RunInProgress());
    // The run works on a copy: a change now does not reach it.
    window->project().files.push_back({"late.htm", "", "/site/late.htm"});
    gate.release(1);
    QTRY_COMPARE(page->resultModel()->rowCount(), 1);
    QTRY_VERIFY(page->progressDlg()->isVisible());
    QTRY_COMPARE(page->progressDlg()->progressBar()->value(), 1);

    QVERIFY(!lockButton->isEnabled());
    QVERIFY(!page->findChild<QPushButton*>("unlockButton")->isEnabled());
    QVERIFY(!window->selectFilesPage()->isEnabled());
    QVERIFY(!window->userListPage()->isEnabled());
    QVERIFY(!window->optionsPage()->isEnabled());
    QVERIFY(!window->findChild<QWidget*>("loadButton")->isEnabled());
    lockButton->click();  // disabled: nothing happens
    QMetaObject::invokeMethod(lockButton, "clicked");  // even if it arrived
    QCOMPARE(script->runs.load(), 1);

    gate.release(2);
    QVERIFY(WaitForRunEnd(*page));
    QCOMPARE(script->runs.load(), 1);
    QCOMPARE(script->pathsSeen.size(), std::size_t{3});
    QVERIFY(lockButton->isEnabled());
    QVERIFY(window->selectFilesPage()->isEnabled());
    QVERIFY(window->findChild<QWidget*>("loadButton")->isEnabled());
  }

  void cancelStopsBetweenFiles() {
    TestAppFolder folder;
    QSemaphore gate;
    auto script = std::make_shared<ScriptedLock>();
    script->gate = &gate;
    RunFunctions runs;
    runs.lock = [script](CProjectData& p, RunHost& h, const LockEnvironment& e) { return (*script)(p, h, e); };
    auto window = StartWindow(folder, runs);
    AddFiles(*window, 4);
    CLockPage* page = window->lockPage();
    page->findChild<QPushButton*>("lockButton")->click();
    gate.release(1);
    QTRY_COMPARE(page->resultModel()->rowCount(), 1);
    QTRY_VERIFY(page->progressDlg()->isVisible());

    QTest::mouseClick(page->progressDlg()->cancelButton(), Qt::LeftButton);
    QVERIFY(!page->progressDlg()->cancelButton()->isEnabled());
    gate.release(3);
    QVERIFY(WaitForRunEnd(*page));
    CFileListModel* model = page->resultModel();
    QVERIFY(model->Result(0).startsWith("locked"));
    for (int row = 1; row < 4; ++row) QCOMPARE(model->Result(row), QString("cancelled; not changed"));
    // What was changed, and how to undo it.
    QVERIFY(MessageBox::History().last().text.startsWith(
        "The run was cancelled. 1 file is locked: press Unlock to undo."));

    // Lock again: the cancel of the last run does not carry over.
    gate.release(4);
    page->findChild<QPushButton*>("lockButton")->click();
    QVERIFY(WaitForRunEnd(*page));
    QVERIFY(page->progressDlg()->cancelButton()->isEnabled());  // offered again in the new run
    QCOMPARE(script->runs.load(), 2);
    for (int row : {0, 2, 3}) QVERIFY2(model->Result(row).startsWith("locked"), qPrintable(model->Result(row)));
    QVERIFY(!MessageBox::History().last().text.contains("cancelled"));
  }

  // A lock that protects the site's other files hands the run the site of
  // the pages' top-most folders, with the options' public patterns and
  // embed budget and the worker script beside the templates.
  void aLockWithAssetsHandsTheRunTheSiteOfItsPages() {
    TestAppFolder folder("[Option]\nAssets=1\nPublicFiles=keep.css\nEmbedLimit=1000\n");
    for (const char* name : {"site/index.html", "site/sub/page.html", "site/a.css", "site/keep.css",
                             "site/sub/deeper/b.png", "other/c.png"})
      WriteFile(folder.Work(name), "x");
    std::optional<asset::AssetSite> seen;
    RunFunctions runs;
    runs.lock = [&seen](CProjectData&, RunHost& host, const LockEnvironment& environment) {
      seen = environment.site;
      host.ReportRunEnd({.kind = RunKind::kLock});
      return RunOutcome::kCompleted;
    };
    auto window = StartWindow(folder, runs);
    window->project().files = {MakeFileItem(folder.Work("site/sub/page.html")),
                               MakeFileItem(folder.Work("site/index.html"))};
    window->project().users = {{"alice", "s3cret", "", ""}};
    CLockPage* page = window->lockPage();
    page->UpdateCommands();
    QTest::mouseClick(page->findChild<QPushButton*>("lockButton"), Qt::LeftButton);
    QVERIFY(WaitForRunEnd(*page));
    QVERIFY(seen.has_value());
    QCOMPARE(seen->roots, std::vector<std::string>{folder.Work("site")});
    QCOMPARE(seen->assets, (std::vector<std::string>{folder.Work("site/a.css"), folder.Work("site/sub/deeper/b.png")}));
    QCOMPARE(seen->publicFiles, std::vector<std::string>{folder.Work("site/keep.css")});
    QCOMPARE(seen->embedBudget, std::uint64_t{1000});
    QCOMPARE(seen->workerScript, folder.environment().templatesFolder + "qv-asset-worker.js");
    QVERIFY(seen->siteKey != strong::Key{});
  }

  // Lock can be pressed only with pages to lock and a way to open them; the
  // page says what is missing. Unlock needs only the pages.
  void lockIsDisabledWithItsReason_data() {
    QTest::addColumn<bool>("files");
    QTest::addColumn<bool>("users");
    QTest::addColumn<bool>("singleMode");
    QTest::addColumn<QString>("sharedPassword");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("unlock");
    const QString noFiles = "Nothing to lock yet: add the pages to protect on the Select Files page.";
    const QString noUsers = "No one could open the pages: add user accounts on the User/Password page, or choose "
                            "single password mode there.";
    const QString noPassword = "No password to lock with: type the shared password on the User/Password page.";
    QTest::newRow("empty project") << false << false << false << "" << noFiles << false;
    QTest::newRow("accounts, no files") << false << true << false << "" << noFiles << false;
    QTest::newRow("files, no accounts") << true << false << false << "" << noUsers << true;
    QTest::newRow("files and accounts") << true << true << false << "" << "" << true;
    QTest::newRow("single mode, no password") << true << true << true << "" << noPassword << true;
    QTest::newRow("single mode with password") << true << false << true << "pw" << "" << true;
  }

  void lockIsDisabledWithItsReason() {
    QFETCH(bool, files);
    QFETCH(bool, users);
    QFETCH(bool, singleMode);
    QFETCH(QString, sharedPassword);
    QFETCH(QString, reason);
    QFETCH(bool, unlock);
    TestAppFolder folder;
    auto window = StartWindow(folder);
    // Through the pages, as the user would.
    if (files) window->selectFilesPage()->AddPaths({QString::fromStdString(folder.Work("a.htm"))});
    if (users) window->userListPage()->userModel()->Append({{"alice", "pw", "", ""}});
    if (singleMode) {
      window->userListPage()->singlePasswordCheck()->click();
      window->userListPage()->singlePasswordEdit()->setText(sharedPassword);
    }
    CLockPage* page = window->lockPage();
    QCOMPARE(page->findChild<QPushButton*>("lockButton")->isEnabled(), reason.isEmpty());
    QCOMPARE(page->reasonLabel()->text(), reason);
    QCOMPARE(page->findChild<QPushButton*>("unlockButton")->isEnabled(), unlock);
  }

  // What the progress window counts and how long is left.
  void progressSaysWhatItCounts() {
    TestAppFolder folder;
    QSemaphore gate;
    RunFunctions runs;
    runs.unlock = [&gate](const CProjectData& project, RunHost& host) {
      host.ShowProgress();
      host.SetProgressStage(RunStage::kUnlocking);
      host.SetProgressRange(1, static_cast<int>(project.files.size()));
      host.SetProgressPosition(0);
      host.SetProgressPosition(1);
      gate.acquire();
      host.HideProgress();
      host.ReportRunEnd({.kind = RunKind::kUnlock});
      return RunOutcome::kCompleted;
    };
    auto window = StartWindow(folder, runs);
    AddFiles(*window, 240);
    CLockPage* page = window->lockPage();
    page->findChild<QPushButton*>("unlockButton")->click();
    QTRY_VERIFY(page->progressDlg()->isVisible());
    // (The time left may follow, on a slow machine.)
    QTRY_VERIFY2(page->progressDlg()->stageLabel()->text().startsWith("Unlocking: 1 of 240 files"),
                 qPrintable(page->progressDlg()->stageLabel()->text()));
    gate.release();
    QVERIFY(WaitForRunEnd(*page));
  }

  void timeLeftIsToldOnceItCanBe_data() {
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing done") << qint64(5000) << 0 << 10 << "";
    QTest::newRow("too early") << qint64(900) << 5 << 10 << "";
    QTest::newRow("all done") << qint64(5000) << 10 << 10 << "";
    QTest::newRow("seconds") << qint64(2000) << 1 << 4 << "a few seconds left";
    QTest::newRow("half a minute") << qint64(10000) << 10 << 37 << "about 30 seconds left";
    QTest::newRow("one minute") << qint64(30000) << 1 << 3 << "about 1 minute left";
    QTest::newRow("minutes") << qint64(35000) << 35 << 5000 << "about 83 minutes left";
    QTest::newRow("hours") << qint64(60000) << 10 << 5000 << "about 8 hours 19 minutes left";
  }

  void timeLeftIsToldOnceItCanBe() {
    QFETCH(qint64, elapsedMs);
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(QString, text);
    QCOMPARE(CProgressDlg::TimeLeftText(elapsedMs, done, total), text);
  }

  void closingDuringARunCancelsAndClosesAfterIt() {
    TestAppFolder folder;
    QSemaphore gate;
    auto script = std::make_shared<ScriptedLock>();
    script->gate = &gate;
    RunFunctions runs;
    runs.lock = [script](CProjectData& p, RunHost& h, const LockEnvironment& e) { return (*script)(p, h, e); };
    auto window = StartWindow(folder, runs);
    AddFiles(*window, 2);
    window->lockPage()->findChild<QPushButton*>("lockButton")->click();
    // Asked first: No keeps the run going.
    MessageBox::SetNextAnswer(QMessageBox::No);
    QVERIFY(!window->close());
    QVERIFY(window->lockPage()->RunInProgress());
    QVERIFY(window->lockPage()->progressDlg()->cancelButton()->isEnabled());
    // Yes stops it; once stopped and its message read, the window asks to
    // save the changed project.
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    MessageBox::SetNextAnswer(QMessageBox::No);
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    gate.release(2);
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(window->lockPage()->resultModel()->Result(0), QString("cancelled; not changed"));
  }

  void unlockOutcomesLandOnTheRowsOfTheSamePath() {
    TestAppFolder folder;
    RunFunctions runs;
    runs.unlock = [](const CProjectData& project, RunHost& host) {
      host.ReportFile({0, project.files[0].path, FileOutcome::kRestored, ""});
      host.ReportFile({1, project.files[1].path, FileOutcome::kNoBackup, ""});
      host.ReportRunEnd({.kind = RunKind::kUnlock});
      return RunOutcome::kIncomplete;
    };
    auto window = StartWindow(folder, runs);
    AddFiles(*window, 2);
    // The rows of the last lock run, in another order.
    window->project().lockedFiles = {window->project().files[1], window->project().files[0]};
    CLockPage* page = window->lockPage();
    page->resultModel()->Reload();
    page->findChild<QPushButton*>("unlockButton")->click();
    QVERIFY(WaitForRunEnd(*page));
    // A file that is not a protected page has no backup to miss.
    QCOMPARE(page->resultModel()->Result(0), QString("not locked; nothing to restore"));
    QCOMPARE(page->resultModel()->Result(1), QString("restored"));
    QCOMPARE(window->project().lockedFiles.size(), std::size_t{2});
    QCOMPARE(MessageBox::History().last().text, QString("Unlock File(s) OK!\n\nnot locked: 1, restored: 1."));
    QVERIFY(MessageBox::History().last().kind == MessageBox::Kind::kInformation);
  }

  // The real engine behind the Lock button: an account nobody could log in
  // with (a control character came in with an imported user list), or
  // anyone could (an empty password), refuses the run with a message
  // naming it, and no file is touched.
  void accountsNobodyCouldUseRefuseTheRun_data() {
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("line break in a password")
        << "bob" << "pw\r\n" << "The password of user \"bob\" holds a line break or another control character!";
    QTest::newRow("tab in a user ID")
        << "b\tob" << "pw" << "The user ID of user \"b\\tob\" holds a line break or another control character!";
    QTest::newRow("empty password") << "bob" << "" << "The password of user \"bob\" is empty!";
  }

  void accountsNobodyCouldUseRefuseTheRun() {
    QFETCH(QString, userId);
    QFETCH(QString, password);
    QFETCH(QString, message);
    TestAppFolder folder;
    auto window = StartWindow(folder);
    const std::string path = folder.Work("index.html");
    WriteFile(path, "<p>index</p>");
    window->project().files = {MakeFileItem(path)};
    window->project().users = {{"alice", "s3cret", "", ""}, {userId.toStdString(), password.toStdString(), "", ""}};
    MessageBox::ClearHistory();
    CLockPage* page = window->lockPage();
    page->UpdateCommands();
    page->findChild<QPushButton*>("lockButton")->click();
    QVERIFY(WaitForRunEnd(*page));
    QCOMPARE(MessageBox::History().size(), 1);
    QCOMPARE(MessageBox::History().first().text, message);
    QCOMPARE(ReadFile(path), std::string("<p>index</p>"));
    QVERIFY(!Exists(path + ".bak"));
    QCOMPARE(page->resultModel()->rowCount(), 0);
  }

  // The format the run reports decides whether the closing message says
  // what compatible pages leave open; a warning never outlives its run.
  void closingMessageWarnsOfCompatiblePagesOnly() {
    const QString compatible =
        "These pages are in the compatible format: they keep out casual visitors only, and an account holder can "
        "read the pages of other accounts.";
    const QString fallback = "The template \"old.htm\" cannot make strong pages: it has no \"%bstrong\" placeholder.";
    struct Case {
      FormatReport report;
      bool warns;
      bool namesTemplate;
    };
    const std::vector<Case> cases = {
        {{PageFormat::kCompatible, false, "default.htm"}, true, false},
        {{PageFormat::kStrong, false, "default.htm"}, false, false},
        {{PageFormat::kCompatible, true, "old.htm"}, true, true},
        {{PageFormat::kStrong, false, "default.htm"}, false, false},
    };
    TestAppFolder folder;
    const std::string path = folder.Work("index.html");
    WriteFile(path, "<p>index</p>");
    auto report = std::make_shared<FormatReport>();
    RunFunctions runs;
    runs.lock = [report](CProjectData& project, RunHost& host, const LockEnvironment&) {
      host.ReportFormat(*report);
      host.ClearResultRows();
      host.ReportFile({0, project.files[0].path, FileOutcome::kLocked, "", project.files[0]});
      host.ReportRunEnd({.kind = RunKind::kLock});
      return RunOutcome::kCompleted;
    };
    auto window = StartWindow(folder, runs);
    window->project().files = {MakeFileItem(path)};
    window->project().users = {{"alice", "s3cret", "", ""}};
    CLockPage* page = window->lockPage();
    page->UpdateCommands();
    for (const Case& c : cases) {
      *report = c.report;
      MessageBox::ClearHistory();
      page->findChild<QPushButton*>("lockButton")->click();
      QVERIFY(WaitForRunEnd(*page));
      QCOMPARE(MessageBox::History().size(), 1);
      const QString said = MessageBox::History().first().text;
      QCOMPARE(said.contains(compatible), c.warns);
      QCOMPARE(said.contains(fallback), c.namesTemplate);
      if (c.warns) QVERIFY(MessageBox::History().first().kind == MessageBox::Kind::kWarning);
    }
  }

  // The keys a strong lock stretched come back from the run's copy into the
  // project: the next run starts with them, and the project counts as
  // changed until they are saved. A lock after the project is opened again
  // makes no key either: the progress never says it is making them.
  void keysALockStretchedAreKeptInTheProject() {
    TestAppFolder folder;
    const std::string page = folder.Work("index.html");
    WriteFile(page, "<p>index</p>");
    CProjectData saved;
    saved.files = {MakeFileItem(page)};
    saved.users = {{"alice", "s3cret", "", ""}, {"bob", "other", "", ""}};
    saved.options.templateName = "default.htm";
    saved.options.strongFormat = true;
    saved.options.strongIterations = strong::kMinIterations;
    const std::string projectPath = folder.Work("keys.qvp");
    QVERIFY(quorvel::SaveProject(saved, projectPath).ok);

    auto keptAtStart = std::make_shared<std::vector<std::size_t>>();
    RunFunctions runs;
    runs.lock = [keptAtStart](CProjectData& project, RunHost& host, const LockEnvironment& environment) {
      keptAtStart->push_back(project.keptKeys.accounts.size());
      return RunLock(project, host, environment);
    };
    auto window = StartWindow(folder, runs);
    QVERIFY(window->LoadProjectFile(QString::fromStdString(projectPath)));
    QVERIFY(!window->IsModified());
    CLockPage* lockPage = window->lockPage();
    lockPage->UpdateCommands();

    auto stagesOf = [](CLockPage* lockPage) {
      return std::make_unique<QSignalSpy>(lockPage->findChild<CRunBridge*>(), &CRunBridge::ProgressStageSet);
    };
    auto countedKeys = [](const QSignalSpy& stages) {
      for (const QList<QVariant>& stage : stages)
        if (stage.at(1).toString() == "accounts") return true;
      return false;
    };
    auto stages = stagesOf(lockPage);
    lockPage->findChild<QPushButton*>("lockButton")->click();
    QVERIFY(WaitForRunEnd(*lockPage));
    QVERIFY2(Exists(page + ".bak"), qPrintable(MessageBox::History().last().text));
    QVERIFY(countedKeys(*stages));
    QCOMPARE(window->project().keptKeys.accounts.size(), std::size_t{2});
    QVERIFY(window->IsModified());
    QCOMPARE(window->windowTitle(), QString("*keys.qvp - Quorvel"));
    QVERIFY(window->SaveProject());
    QVERIFY(!window->IsModified());

    // The same accounts again: the run is given the kept keys, and keeps
    // them as they were.
    stages = stagesOf(lockPage);
    lockPage->findChild<QPushButton*>("lockButton")->click();
    QVERIFY(WaitForRunEnd(*lockPage));
    QCOMPARE(*keptAtStart, (std::vector<std::size_t>{0, 2}));
    QVERIFY(!window->IsModified());
    QVERIFY(!stages->isEmpty());
    QVERIFY(!countedKeys(*stages));

    CProjectData reloaded;
    QVERIFY(quorvel::LoadProject(reloaded, projectPath).ok);
    QVERIFY(reloaded.keptKeys == window->project().keptKeys);

    // Another window, the project opened from its file.
    window.reset();
    auto again = StartWindow(folder);
    QVERIFY(again->LoadProjectFile(QString::fromStdString(projectPath)));
    again->lockPage()->UpdateCommands();
    stages = stagesOf(again->lockPage());
    again->lockPage()->findChild<QPushButton*>("lockButton")->click();
    QVERIFY(WaitForRunEnd(*again->lockPage()));
    QVERIFY(!stages->isEmpty());
    QVERIFY(!countedKeys(*stages));
    QVERIFY(!again->IsModified());
  }

  // A cancel asked for during one run, or between runs, never reaches the
  // next run; the progress bar counts from what the run reports, and fills
  // by the share of steps the label says are done.
  void aCancelEndsWithItsRunAndTheBarKeepsTheRunsRange() {
    CRunBridge bridge;
    CProgressDlg dialog(nullptr);
    connect(&bridge, &CRunBridge::ProgressRangeSet, &dialog, &CProgressDlg::SetRange);
    connect(&bridge, &CRunBridge::ProgressPositionSet, &dialog, &CProgressDlg::SetPosition);
    QSemaphore started;
    QSemaphore go;
    std::vector<bool> cancelSeen;
    const auto run = [&](RunHost& host) {
      host.SetProgressRange(5, 9);
      host.SetProgressPosition(4);
      started.release();
      go.acquire();
      cancelSeen.push_back(host.CancelRequested());
      host.SetProgressPosition(7);
      return RunOutcome::kCompleted;
    };
    // Counted where the window hears it: after the bridge has marked its run
    // over, so the next Start is taken.
    int finished = 0;
    connect(&bridge, &CRunBridge::Finished, &dialog, [&finished]() { ++finished; });
    QVERIFY(bridge.Start(run));
    started.acquire();
    // Steps 5 to 9; before the first one the bar is empty.
    QTRY_COMPARE(dialog.progressBar()->maximum(), 9);
    QCOMPARE(dialog.progressBar()->minimum(), 4);
    QCOMPARE(dialog.progressBar()->value(), 4);
    bridge.RequestCancel();
    go.release();
    QTRY_COMPARE(finished, 1);

    bridge.RequestCancel();  // between runs
    QVERIFY(bridge.Start(run));
    started.acquire();
    go.release();
    QTRY_COMPARE(finished, 2);
    QCOMPARE(cancelSeen, (std::vector<bool>{true, false}));
    // Step 7 of 5..9 is the third of five: three fifths of the bar.
    const QProgressBar* bar = dialog.progressBar();
    QCOMPARE((bar->value() - bar->minimum()) * 5, (bar->maximum() - bar->minimum()) * 3);
    QVERIFY2(dialog.stageLabel()->text().startsWith("Working: 3 of 5"), qPrintable(dialog.stageLabel()->text()));
  }

  void doubleClickOpensTheSelectedRowsPath() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    const std::string page = folder.Work("locked.htm");
    WriteFile(page, "x");
    window->project().lockedFiles = {{"locked.htm", "1 KB", page}};
    CLockPage* lockPage = window->lockPage();
    lockPage->resultModel()->Reload();
    window->pageTabs()->SelectPage(3);
    QTreeView* list = lockPage->resultList();
    OpenedLinks().clear();
    // Nothing selected: nothing opens.
    emit list->doubleClicked(QModelIndex());
    QVERIFY(OpenedLinks().isEmpty());
    const QRect rowRect = list->visualRect(lockPage->resultModel()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowRect.center());
    QCOMPARE(OpenedLinks(), QStringList({QString::fromStdString(page)}));
  }
};

QTEST_MAIN(LockPageTest)
#include "lock_page_test.moc"

// The window beside the core, each measured in the same run:
//   - start-up: a process that shows the wizard window, beside a process
//     that only reads the settings as the core does;
//   - "Add folder..." over 10,000 pages: the page (scan, list, column fit)
//     beside the core's folder scan;
//   - loading a project of 10,000 files and 10,000 accounts into the window
//     beside the core's LoadProject.
// Each figure is the median of five runs; the ratios are printed at the end.
//
// Then the window's responsiveness: a heartbeat timer ticks every few
// milliseconds on the GUI thread while the window does a long job through
// its own buttons and dialogs (Add folder over 10,000 pages, 100,000 random
// users, Lock and Unlock of 10,000 pages); the longest gap between two ticks
// is the longest time the window could not answer its user. Each is printed
// beside the 100 ms budget and beside the time the whole job took.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/folder_scan.h"
#include "engine/strong_format.h"
#include "persist/project_file.h"
#include "persist/settings.h"
#include "ui/file_dialogs.h"
#include "ui/icons.h"
#include "ui/lock_page.h"
#include "ui/main_wizard_dlg.h"
#include "ui/message_box.h"
#include "ui/page_tab_ctrl.h"
#include "ui/random_users_dlg.h"
#include "ui/select_files_page.h"
#include "ui/select_folder_dlg.h"
#include "ui/user_list_page.h"

using namespace quorvel;
using namespace quorvel::ui;

namespace {

constexpr int kPages = 10000;
constexpr int kUsers = 10000;
constexpr int kRepeats = 5;
constexpr int kRandomUsers = 100000;
// The longest the window may keep its user waiting.
constexpr double kStallBudgetMs = 100.0;
// How often the heartbeat ticks.
constexpr int kHeartbeatMs = 5;
// Time after a job for the work it left queued (painting, layout).
constexpr int kSettleMs = 300;

double MedianMs(const std::function<void()>& setUp, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) {
    setUp();
    QElapsedTimer timer;
    timer.start();
    work();
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[kRepeats / 2];
}

void Report(const char* what, double window, double core) {
  std::printf("%-44s window %9.1f ms   core %9.1f ms   ratio %5.2f\n", what, window, core, window / core);
}

// Records the longest gap between ticks of a timer on the GUI thread: the
// longest the event loop was kept from running.
class StallWatch {
 public:
  StallWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kHeartbeatMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }

  // Runs `job` with the heartbeat going, then lets the event loop run a
  // little longer for what the job left queued. `done` tells when the job
  // has ended (a job may end in a later pass of the event loop).
  void Measure(const char* what, const std::function<void()>& job, const std::function<bool()>& done) {
    longestNs_ = 0;
    clock_.start();
    lastNs_ = 0;
    timer_.start();
    job();
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double totalMs = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    QTest::qWait(kSettleMs);
    Tick();
    timer_.stop();
    const double stallMs = static_cast<double>(longestNs_) / 1e6;
    std::printf("%-44s longest stall %8.1f ms   %5.2f x budget (%.0f ms)   %5.3f of the job's %9.1f ms\n", what,
                stallMs, stallMs / kStallBudgetMs, kStallBudgetMs, stallMs / totalMs, totalMs);
    std::fflush(stdout);
  }

 private:
  void Tick() {
    const qint64 now = clock_.nsecsElapsed();
    longestNs_ = std::max(longestNs_, now - lastNs_);
    lastNs_ = now;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 lastNs_ = 0;
  qint64 longestNs_ = 0;
};

// Acts on the next modal dialog of kind D once the window shows it.
template <typename D, typename F>
void WhenModalShown(F act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [poll, act]() mutable {
    if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
      act(dialog);
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(1, [poll] {
      if (*poll) (*poll)();
    });
  };
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

template <typename W>
W* Child(QObject* parent, const char* name) {
  W* child = parent->findChild<W*>(name);
  if (!child) {
    std::fprintf(stderr, "bench_wizard: no child %s\n", name);
    std::exit(1);
  }
  return child;
}

// Child modes: run as a separate process so that start-up includes loading
// the program and its libraries.
int StartupChild(int argc, char** argv, bool withWindow) {
  if (!withWindow) {
    SettingsSnapshot settings = LoadSettings(argv[2]);
    return settings.options.templateName.empty() ? 1 : 0;
  }
  QApplication app(argc, argv);
  InitIconResources();
  CMainWizardDlg window(UiEnvironment::ForApplicationFolder(argv[2]));
  window.show();
  return QTest::qWaitForWindowExposed(&window) ? 0 : 1;
}

double ProcessMs(const QString& program, const QStringList& arguments) {
  QProcess process;
  QElapsedTimer timer;
  timer.start();
  process.start(program, arguments);
  process.waitForFinished(-1);
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  if (process.exitCode() != 0) std::fprintf(stderr, "bench_wizard: child failed\n");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 3 && std::string(argv[1]) == "--startup-window") return StartupChild(argc, argv, true);
  if (argc == 3 && std::string(argv[1]) == "--startup-core") return StartupChild(argc, argv, false);

  QApplication app(argc, argv);
  InitIconResources();
  MessageBox::SetTestMode(true);
  FileDialogs::SetTestMode(true);

  QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/";
  const std::string site = root + "site";
  // 100 folders of 100 pages.
  for (int f = 0; f < kPages / 100; ++f) {
    const std::string folder = site + "/section" + std::to_string(f);
    std::filesystem::create_directories(folder);
    for (int p = 0; p < 100; ++p) std::ofstream(folder + "/page" + std::to_string(p) + ".htm") << "<p>page</p>";
  }
  std::ofstream(root + "option.ini") << "[Option]\nBackupfile=1\n";
  // The build's templates, which a lock run reads.
  std::filesystem::copy((QApplication::applicationDirPath() + "/templates").toStdString(), root + "templates",
                        std::filesystem::copy_options::recursive);

  // Start-up.
  const QString self = QApplication::applicationFilePath();
  const QString appFolder = QString::fromStdString(root);
  const double startWindow =
      MedianMs([] {}, [&] { ProcessMs(self, {"--startup-window", appFolder}); });
  const double startCore =
      MedianMs([] {}, [&] { ProcessMs(self, {"--startup-core", appFolder + "option.ini"}); });

  CMainWizardDlg window(UiEnvironment::ForApplicationFolder(root));
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  CSelectFilesPage* page = window.selectFilesPage();

  // Add folder.
  // Remove all asks first; each run starts from an empty list.
  const auto emptyList = [&] {
    if (window.project().files.empty()) return;
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    page->RemoveAll();
  };
  const double addWindow = MedianMs(emptyList,
                                    [&] {
                                      page->AddFolderPages(QString::fromStdString(site), true);
                                      QApplication::processEvents();
                                    });
  const double addCore = MedianMs([] {}, [&] { ScanFolder(site, true); });
  if (window.project().files.size() != kPages) std::fprintf(stderr, "bench_wizard: unexpected page count\n");

  // Load a project of 10,000 files and 10,000 accounts.
  CProjectData big = window.project();
  for (int u = 0; u < kUsers; ++u) {
    const std::string n = std::to_string(u);
    big.users.push_back({"user" + n, "pw-" + n + "-Xy7q", "user" + n + "@example.org", "account " + n});
  }
  big.options.templateName = big.options.singleTemplateName = "default.htm";
  const std::string projectPath = root + "big.qvp";
  if (!SaveProject(big, projectPath).ok) return 1;
  const double loadWindow = MedianMs(
      [&] {
        // The list just made is not kept: Load Project asks first.
        if (window.IsModified()) MessageBox::SetNextAnswer(QMessageBox::No);
        FileDialogs::SetNextAnswer(QString::fromStdString(projectPath));
      },
      [&] {
        window.LoadProject();
        QApplication::processEvents();
      });
  const double loadCore = MedianMs([] {}, [&] {
    CProjectData project;
    LoadProject(project, projectPath);
  });
  if (window.project().users.size() != kUsers)
    std::fprintf(stderr, "bench_wizard: unexpected account count %zu (%s)\n", window.project().users.size(),
                 MessageBox::History().isEmpty() ? "" : qPrintable(MessageBox::History().last().text));

  std::printf("Wizard beside the core (median of %d runs):\n", kRepeats);
  Report("start-up to the first shown window", startWindow, startCore);
  Report("Add folder..., 10,000 pages", addWindow, addCore);
  Report("Load Project, 10,000 files + 10,000 accounts", loadWindow, loadCore);
  std::printf("Start-up to the first shown window: %.0f ms (target: under 500 ms)\n", startWindow);

  // Responsiveness: each job through the window's own buttons and dialogs.
  std::printf("\nLongest event-loop stall during each job (heartbeat every %d ms; %d ms after the job counted):\n",
              kHeartbeatMs, kSettleMs);
  std::fflush(stdout);
  StallWatch watch;
  CPageTabCtrl* tabs = window.pageTabs();

  // Add folder over 10,000 pages, from an empty list.
  tabs->SelectPage(0);
  emptyList();
  QApplication::processEvents();
  watch.Measure(
      "Add folder..., 10,000 pages",
      [&] {
        WhenModalShown<CSelectFolderDlg>([&](CSelectFolderDlg* picker) {
          picker->folderEdit()->setText(QString::fromStdString(site));
          Child<QPushButton>(picker, "okButton")->click();
        });
        Child<QPushButton>(page, "addFolderButton")->click();
      },
      [] { return true; });
  if (window.project().files.size() != kPages) std::fprintf(stderr, "bench_wizard: unexpected page count\n");

  // 100,000 random users, added to the 10,000 accounts listed.
  tabs->SelectPage(1);
  QApplication::processEvents();
  const std::size_t usersBefore = window.project().users.size();
  watch.Measure(
      "Random users..., 100,000 accounts",
      [&] {
        WhenModalShown<CRandomUsersDlg>([](CRandomUsersDlg* settings) {
          Child<QLineEdit>(settings, "userCountEdit")->setText(QString::number(kRandomUsers));
          Child<QLineEdit>(settings, "userLengthEdit")->setText("10");
          Child<QLineEdit>(settings, "passwordLengthEdit")->setText("20");
          settings->accept();
        });
        Child<QPushButton>(window.userListPage(), "randomUsersButton")->click();
      },
      [] { return true; });
  if (window.project().users.size() != usersBefore + kRandomUsers)
    std::fprintf(stderr, "bench_wizard: unexpected account count after random users\n");

  // Lock and Unlock of the 10,000 pages with one account.
  const auto lockAndUnlock = [&](bool strong, const char* lockWhat, const char* unlockWhat) {
    CProjectData one = window.project();
    one.users = {{"alice", "s3cret-Xy7q", "", ""}};
    one.options.strongFormat = strong;
    if (strong) one.options.strongIterations = strong::kMinIterations;
    // Unlock puts the backups back.
    one.options.backupFiles = true;
    const std::string path = root + (strong ? "strong.qvp" : "compatible.qvp");
    if (!SaveProject(one, path).ok || !window.LoadProjectFile(QString::fromStdString(path))) {
      std::fprintf(stderr, "bench_wizard: cannot load the lock project\n");
      std::exit(1);
    }
    tabs->SelectPage(3);
    CLockPage* lock = window.lockPage();
    lock->UpdateCommands();
    QApplication::processEvents();
    for (const auto& [what, button] : {std::pair{lockWhat, "lockButton"}, std::pair{unlockWhat, "unlockButton"}}) {
      QSignalSpy ended(lock, &CLockPage::RunMessagesShown);
      MessageBox::ClearHistory();
      watch.Measure(
          what, [&] { Child<QPushButton>(lock, button)->click(); }, [&] { return !ended.isEmpty(); });
      // The run's own count of what it did, to show the job was done.
      const auto& said = MessageBox::History();
      std::printf("    said: %s\n", said.isEmpty() ? "(nothing)" : qPrintable(said.first().text.section('\n', 0, 0)));
    }
  };
  lockAndUnlock(false, "Lock, 10,000 pages, compatible, 1 account", "Unlock, 10,000 pages, compatible");
  lockAndUnlock(true, "Lock, 10,000 pages, strong, 1 account", "Unlock, 10,000 pages, strong");
  return 0;
}

// The window beside the core, each measured in the same run:
//   - start-up: a process that shows the wizard window, beside a process
//     that only reads the settings as the core does;
//   - "Add folder..." over 10,000 pages: the page (scan, list, column fit)
//     beside the core's folder scan;
//   - loading a project of 10,000 files and 10,000 accounts into the window
//     beside the core's LoadProject.
// Each figure is the median of five runs; the ratios are printed at the end.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/folder_scan.h"
#include "persist/project_file.h"
#include "persist/settings.h"
#include "ui/file_dialogs.h"
#include "ui/icons.h"
#include "ui/main_wizard_dlg.h"
#include "ui/message_box.h"
#include "ui/select_files_page.h"

using namespace quorvel;
using namespace quorvel::ui;

namespace {

constexpr int kPages = 10000;
constexpr int kUsers = 10000;
constexpr int kRepeats = 5;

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
  const double addWindow = MedianMs([&] { page->RemoveAll(); },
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
  const double loadWindow = MedianMs([&] { FileDialogs::SetNextAnswer(QString::fromStdString(projectPath)); },
                                     [&] {
                                       window.LoadProject();
                                       QApplication::processEvents();
                                     });
  const double loadCore = MedianMs([] {}, [&] {
    CProjectData project;
    LoadProject(project, projectPath);
  });
  if (window.project().users.size() != kUsers) std::fprintf(stderr, "bench_wizard: unexpected account count\n");

  std::printf("Wizard beside the core (median of %d runs):\n", kRepeats);
  Report("start-up to the first shown window", startWindow, startCore);
  Report("Add folder..., 10,000 pages", addWindow, addCore);
  Report("Load Project, 10,000 files + 10,000 accounts", loadWindow, loadCore);
  std::printf("Start-up to the first shown window: %.0f ms (target: under 500 ms)\n", startWindow);
  return 0;
}

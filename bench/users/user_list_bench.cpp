// 100,000 accounts: generated at random, exported to a user list file and
// imported from it. Prints the best time of each and, for every step the
// window also takes, the window's time over the core's from the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/random_users.h"
#include "engine/user_list_file.h"
#include "engine/user_list_text.h"

#ifdef QUORVEL_WITH_WINDOW
#include <QApplication>

#include "ui/file_dialogs.h"
#include "ui/message_box.h"
#include "ui/user_list_model.h"
#include "ui/user_list_page.h"
#endif

namespace {

using quorvel::UserItem;

constexpr int kUsers = 100000;

// A temporary folder for the list files, removed at exit.
class Workspace {
 public:
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder_ = pattern + "/";
    for (int i = 0; i < kUsers; ++i) {
      std::string n = std::to_string(i);
      // Every tenth account has a comma, so quoting is part of the work.
      users_.push_back({"user" + n, "pw-" + n + "-Xy7q", "user" + n + "@example.org",
                        i % 10 == 0 ? "note, number " + n : "note " + n});
    }
    if (!quorvel::WriteUserListFile(File("import.txt"), users_).ok()) std::abort();
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::vector<UserItem>& users() const { return users_; }
  std::string File(const char* name) const { return folder_ + name; }

 private:
  std::string folder_;
  std::vector<UserItem> users_;
};

Workspace& Shared() {
  static Workspace workspace;
  return workspace;
}

void BM_CoreRandomUsers(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<UserItem> users = quorvel::RandomUsers(kUsers, 10, 20);
    benchmark::DoNotOptimize(users.data());
  }
}

// What an export does: the check of what the format cannot carry, then the
// file written in one step.
void BM_CoreExport(benchmark::State& state) {
  for (auto _ : state) {
    if (!quorvel::UsersNotCarriedWhole(Shared().users()).empty()) state.SkipWithError("check failed");
    if (!quorvel::WriteUserListFile(Shared().File("export.txt"), Shared().users()).ok()) {
      state.SkipWithError("write failed");
    }
  }
}

void BM_CoreImport(benchmark::State& state) {
  for (auto _ : state) {
    auto users = quorvel::ReadUserListFile(Shared().File("import.txt"));
    if (!users || users->size() != kUsers) state.SkipWithError("read failed");
  }
}

#ifdef QUORVEL_WITH_WINDOW
// The same steps through the User/Password page: its model and list view,
// the worker and busy box of the random accounts, the file dialog answered
// in advance.
class PageBench {
 public:
  PageBench()
      : context_{quorvel::CProjectData{},
                 quorvel::ui::UiEnvironment::ForApplicationFolder(Shared().File("")),
                 quorvel::ui::RunFunctions{}},
        page_(context_) {
    quorvel::ui::MessageBox::SetTestMode(true);
    quorvel::ui::FileDialogs::SetTestMode(true);
    page_.resize(800, 600);
    page_.show();
  }
  quorvel::ui::CUserListPage& page() { return page_; }
  std::vector<UserItem>& users() { return context_.project.users; }

 private:
  quorvel::ui::WizardContext context_;
  quorvel::ui::CUserListPage page_;
};

// Made in main() after the application object and gone before it.
PageBench* g_pageBench = nullptr;

PageBench& SharedPage() { return *g_pageBench; }

void BM_PageRandomUsers(benchmark::State& state) {
  PageBench& bench = SharedPage();
  for (auto _ : state) {
    bench.page().AddRandomUsers(kUsers, 10, 20);
    state.PauseTiming();
    if (bench.users().size() != kUsers) state.SkipWithError("wrong count");
    bench.page().RemoveAll();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_PageExport(benchmark::State& state) {
  PageBench& bench = SharedPage();
  bench.page().RemoveAll();
  bench.page().userModel()->Append(Shared().users());
  for (auto _ : state) {
    quorvel::ui::FileDialogs::SetNextAnswer(QString::fromStdString(Shared().File("page-export.txt")));
    bench.page().ExportUsers();
  }
  if (!quorvel::ui::MessageBox::History().isEmpty()) state.SkipWithError("export failed");
  bench.page().RemoveAll();
}

void BM_PageImport(benchmark::State& state) {
  PageBench& bench = SharedPage();
  for (auto _ : state) {
    quorvel::ui::FileDialogs::SetNextAnswer(QString::fromStdString(Shared().File("import.txt")));
    bench.page().ImportUsers();
    state.PauseTiming();
    if (bench.users().size() != kUsers) state.SkipWithError("import failed");
    bench.page().RemoveAll();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
#endif

double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// The time a person waits, best of five: on a shared machine the slower
// runs measure other people's work.
#define QUORVEL_BENCH(name)                                                                              \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true) \
      ->ComputeStatistics("best", Fastest)
QUORVEL_BENCH(BM_CoreRandomUsers);
QUORVEL_BENCH(BM_CoreExport);
QUORVEL_BENCH(BM_CoreImport);
#ifdef QUORVEL_WITH_WINDOW
QUORVEL_BENCH(BM_PageRandomUsers);
QUORVEL_BENCH(BM_PageExport);
QUORVEL_BENCH(BM_PageImport);
#endif

// Keeps the best of each benchmark's repetitions to print the ratios
// afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) failed_ = true;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "best") {
        best_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\n%d accounts, window beside the core alone in this run (target <= 2.00x):\n", kUsers);
    for (const char* step : {"RandomUsers", "Export", "Import"}) {
      double core = Best(std::string("BM_Core") + step);
      double window = Best(std::string("BM_Page") + step);
      if (core <= 0) continue;
      if (window <= 0) {
        std::printf("%-12s core %8.1f ms\n", step, core);
      } else {
        std::printf("%-12s core %8.1f ms  window %8.1f ms  ratio %.2fx\n", step, core, window, window / core);
      }
    }
  }

  bool failed() const { return failed_; }

 private:
  double Best(const std::string& name) const {
    auto it = best_.find(name);
    return it == best_.end() ? 0.0 : it->second;
  }

  std::map<std::string, double> best_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef QUORVEL_WITH_WINDOW
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PageBench pageBench;
  g_pageBench = &pageBench;
#endif
  // The repetitions of the core's and the window's steps take turns in a
  // random order, so a busy spell of the machine does not fall on one side.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}

// 100,000 accounts: generated at random, exported to a user list file and
// imported from it. Prints the median time of each and, for every step the
// window also takes, the window's time over the core's from the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/random_users.h"
#include "engine/user_list_file.h"
#include "engine/user_list_text.h"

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
    if (!quorvel::WriteUserListFile(File("import.txt"), users_)) std::abort();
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
    if (!quorvel::WriteUserListFile(Shared().File("export.txt"), Shared().users())) {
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

#define QUORVEL_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
QUORVEL_BENCH(BM_CoreRandomUsers);
QUORVEL_BENCH(BM_CoreExport);
QUORVEL_BENCH(BM_CoreImport);

// Keeps the median of each benchmark's repetitions (the machine may be busy
// with other work) to print the ratios afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) failed_ = true;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\n%d accounts, window beside the core alone in this run (target <= 2.00x):\n", kUsers);
    for (const char* step : {"RandomUsers", "Export", "Import"}) {
      double core = Median(std::string("BM_Core") + step);
      double window = Median(std::string("BM_Page") + step);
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
  double Median(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0.0 : it->second;
  }

  std::map<std::string, double> medians_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}

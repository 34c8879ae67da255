// Fails, and separately "crashes", a small lock run (and an unlock run) at
// every one of its file calls in turn, and checks after each that no file
// was lost or half-written, that the report names exactly the files not
// done, and that a following run ends in a clean state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "engine/lock_run.h"
#include "engine/unlock_run.h"
#include "engine/text_page.h"
#include "platform/staging_files.h"
#include "tests/support/faulty_file_env.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using testing::Exists;
using testing::FaultyFileEnv;
using testing::OpenLockedPage;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

struct Setting {
  const char* name;
  bool backups;
  bool noHardLinks;    // and no renames that refuse to replace
  bool backupFolder;   // backups kept in a folder on another file system
  bool noExchange = false;  // a file system that cannot swap two names
};

const Setting kSettings[] = {
    {"with backups", true, false, false},
    {"without backups", false, false, false},
    {"with backups, no hard links", true, true, false},
    {"with backups in a folder elsewhere", true, false, true},
    {"with backups, no swapping of names", true, false, false, true},
};

// The files of the run and what each must hold.
class SweepSite {
 public:
  explicit SweepSite(const Setting& setting) : setting_(setting), dir_(testing::MemoryTempBase()) {
    ::mkdir(dir_.File("sub").c_str(), 0755);
    project_.users = {{"alice", "pw", "", ""}};
    project_.options.templateName = "default.htm";
    project_.options.strongFormat = false;  // compatible pages
    project_.options.backupFiles = setting.backups;
    environment_.templatePath = testing::TestTemplatePath();
    if (setting.backupFolder) environment_.backups = {elsewhere_.File("backups"), {dir_.path()}};
    Add("a.htm", "<p>alpha</p>");
    Add("sub/b.html", std::string("<p>bytes\0after a zero</p>", 26));
    Add("notes.txt", "plain <text>");
    Add("empty.htm", "");
    // A page locked by an earlier run, with its backup.
    Add("c.htm", "<p>gamma</p>");
    CProjectData justC = project_;
    justC.files = {project_.files.back()};
    justC.options.backupFiles = true;
    FaultyFileEnv env;
    env.skipDiskFlushes = true;
    LockEnvironment environment = environment_;
    environment.files = &env;
    RecordingHost host;
    EXPECT_EQ(RunLock(justC, host, environment), RunOutcome::kCompleted);
    protectedC_ = ReadFile(dir_.File("c.htm"));
  }

  RunOutcome Lock(platform::FileEnv& env, RecordingHost& host) {
    LockEnvironment environment = environment_;
    environment.files = &env;
    return RunLock(project_, host, environment);
  }
  RunOutcome Unlock(platform::FileEnv& env, RecordingHost& host) {
    return RunUnlockWith(project_, host, env, environment_.backups);
  }
  std::string Bak(const std::string& path) const { return environment_.backups.PathFor(path); }

  // What the file a run reports on holds now.
  enum class State { kOriginal, kLocked, kBroken };
  State StateOf(const std::string& path, std::string* why) const {
    const std::string& original = originals_.at(path);
    if (IsTextFilePath(path)) {
      if (ReadFile(path) != original) return Broken(why, path + " changed");
      if (!Exists(path + ".htm")) return State::kOriginal;
      auto shown = OpenLockedPage(ReadFile(path + ".htm"), "alice", "pw");
      if (!shown || *shown != WrapTextAsPage(NameOf(path), original)) return Broken(why, path + ".htm is not whole");
      return State::kLocked;
    }
    std::string now = ReadFile(path);
    if (now == original) return State::kOriginal;
    if (original.empty()) return Broken(why, path + " is no longer empty");
    auto shown = OpenLockedPage(now, "alice", "pw");
    if (!shown || *shown != original) return Broken(why, path + " is neither its original nor its page");
    return State::kLocked;
  }

  // Every file is whole and every backup a true copy; none of our staging
  // files is left unless `leftoversAllowed` (a run that could not remove
  // them, which the next run does).
  void ExpectEveryFileWhole(const std::string& context, bool leftoversAllowed) const {
    for (const auto& [path, original] : originals_) {
      std::string why;
      EXPECT_NE(StateOf(path, &why), State::kBroken) << context << ": " << why;
      if (Exists(Bak(path))) EXPECT_EQ(ReadFile(Bak(path)), original) << context << ": " << Bak(path);
    }
    if (ReadFile(dir_.File("c.htm")) != protectedC_) ADD_FAILURE() << context << ": c.htm was locked again";
    if (!leftoversAllowed) EXPECT_EQ(StagingFiles(), 0) << context;
  }

  // What each file and its page and backup hold, to compare before and
  // after a run.
  using Snapshot = std::map<std::string, std::string>;
  Snapshot Take() const {
    Snapshot snapshot;
    for (const auto& [path, original] : originals_) {
      for (const std::string& name : {path, Bak(path), path + ".htm"})
        snapshot[name] = Exists(name) ? "[" + ReadFile(name) + "]" : "missing";
    }
    return snapshot;
  }

  // Files reported done are done; the others, and their backups, are as
  // they were before the run. A run refused before its first file (its
  // template unreadable) reports none.
  void ExpectReportMatches(RunOutcome outcome, const RecordingHost& host, const Snapshot& before,
                           const std::string& context) const {
    if (outcome == RunOutcome::kRefused) {
      EXPECT_TRUE(host.reports.empty()) << context;
      EXPECT_EQ(Take(), before) << context;
      return;
    }
    ASSERT_EQ(host.reports.size(), project_.files.size()) << context;
    const Snapshot after = Take();
    for (const FileReport& report : host.reports) {
      std::string why;
      const State state = StateOf(report.path, &why);
      const bool backupLeft = Exists(Bak(report.path));
      switch (report.outcome) {
        case FileOutcome::kLocked:
          EXPECT_EQ(state, State::kLocked) << context << ": " << report.path;
          if (setting_.backups) EXPECT_TRUE(backupLeft) << context << ": " << report.path;
          break;
        case FileOutcome::kRestored:
          // (a text file's page stays beside it)
          EXPECT_EQ(ReadFile(report.path), originals_.at(report.path)) << context << ": " << report.path;
          // A backup copied back from another file system may be left
          // when it cannot be removed; it is a true copy, and the next
          // unlock removes it.
          if (backupLeft) EXPECT_EQ(ReadFile(Bak(report.path)), originals_.at(report.path)) << context;
          break;
        case FileOutcome::kAlreadyProtected:
          EXPECT_EQ(ReadFile(report.path), protectedC_) << context;
          break;
        default:
          // In place, but whether it is on disk is unknown: reported, and
          // rightly not as done.
          if (report.reason.find("flushed") != std::string::npos) break;
          for (const std::string& name : {report.path, Bak(report.path), report.path + ".htm"})
            EXPECT_EQ(after.at(name), before.at(name)) << context << ": " << name << " " << report.reason;
      }
    }
  }

  // After an unlock with nothing in the way: every original is back, no
  // backup is left, and only the empty file (never backed up) had none.
  void ExpectUnlockedCleanly(const RecordingHost& host, const std::string& context) const {
    for (const FileReport& report : host.reports) {
      const bool empty = originals_.at(report.path).empty();
      EXPECT_EQ(report.outcome, empty ? FileOutcome::kNoBackup : FileOutcome::kRestored)
          << context << ": " << report.path << " " << report.reason;
    }
    for (const auto& [path, original] : originals_) {
      EXPECT_EQ(ReadFile(path), original) << context << ": " << path;
      EXPECT_FALSE(Exists(Bak(path))) << context << ": " << path;
    }
    EXPECT_EQ(StagingFiles(), 0) << context;
  }

  int StagingFiles() const {
    int count = 0;
    for (const TempDir* folder : {&dir_, &elsewhere_})
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder->path()))
        if (platform::IsStagingFileName(entry.path().filename().string())) ++count;
    return count;
  }

  const std::map<std::string, std::string>& originals() const { return originals_; }

 private:
  void Add(const std::string& name, const std::string& content) {
    originals_[testing::AddProjectFile(project_, dir_, name, content)] = content;
  }
  static State Broken(std::string* why, std::string text) {
    *why = std::move(text);
    return State::kBroken;
  }
  static std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  const Setting& setting_;
  TempDir dir_;
  TempDir elsewhere_;  // on the disk, where dir_ is in memory
  CProjectData project_;
  LockEnvironment environment_;
  std::map<std::string, std::string> originals_;
  std::string protectedC_;
};

std::unique_ptr<FaultyFileEnv> MakeEnv(const Setting& setting) {
  auto env = std::make_unique<FaultyFileEnv>();
  env->skipDiskFlushes = true;
  env->noHardLinks = env->noRenameNoReplace = setting.noHardLinks;
  env->noExchange = setting.noExchange;
  return env;
}

std::size_t CallsOfACleanLock(const Setting& setting) {
  SweepSite site(setting);
  auto env = MakeEnv(setting);
  RecordingHost host;
  EXPECT_EQ(site.Lock(*env, host), RunOutcome::kCompleted);
  return env->calls();
}

TEST(RunFaultSweep, LockSurvivesAFailureOrACrashAtEveryCall) {
  for (const Setting& setting : kSettings) {
    const std::size_t calls = CallsOfACleanLock(setting);
    ASSERT_GT(calls, 20u);
    for (std::size_t call = 1; call <= calls; ++call) {
      for (FaultyFileEnv::Mode mode : {FaultyFileEnv::Mode::kFail, FaultyFileEnv::Mode::kCrash}) {
        const bool crash = mode == FaultyFileEnv::Mode::kCrash;
        SweepSite site(setting);
        auto env = MakeEnv(setting);
        env->FailAt(call, mode);
        RecordingHost host;
        const SweepSite::Snapshot before = site.Take();
        const RunOutcome outcome = site.Lock(*env, host);
        const std::string context = std::string(setting.name) + (crash ? ", crash at call " : ", fault at call ") +
                                    std::to_string(call) + " (" + env->log().at(call - 1) + ")";
        site.ExpectEveryFileWhole(context, /*leftoversAllowed=*/true);
        if (!crash) site.ExpectReportMatches(outcome, host, before, context);
        if (::testing::Test::HasFailure()) return;

        // The next run finishes the work and leaves nothing of ours behind.
        auto clean = MakeEnv(setting);
        RecordingHost again;
        EXPECT_EQ(site.Lock(*clean, again), RunOutcome::kCompleted) << context << "\n" << again.messages.back();
        site.ExpectEveryFileWhole(context + ", then locked again", false);
        for (const auto& [path, original] : site.originals()) {
          std::string why;
          if (!original.empty()) EXPECT_EQ(site.StateOf(path, &why), SweepSite::State::kLocked) << context << path;
          if (setting.backups && !original.empty()) EXPECT_TRUE(Exists(site.Bak(path))) << context << path;
        }
        if (setting.backups) {
          RecordingHost unlock;
          site.Unlock(*clean, unlock);
          site.ExpectUnlockedCleanly(unlock, context + ", then unlocked");
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

void SweepUnlock(const Setting& setting) {
  std::size_t calls = 0;
  {
    SweepSite site(setting);
    RecordingHost host;
    auto env = MakeEnv(setting);
    ASSERT_EQ(site.Lock(*env, host), RunOutcome::kCompleted);
    auto counted = MakeEnv(setting);
    RecordingHost unlock;
    site.Unlock(*counted, unlock);
    site.ExpectUnlockedCleanly(unlock, "clean unlock");
    calls = counted->calls();
  }
  for (std::size_t call = 1; call <= calls; ++call) {
    for (FaultyFileEnv::Mode mode : {FaultyFileEnv::Mode::kFail, FaultyFileEnv::Mode::kCrash}) {
      const bool crash = mode == FaultyFileEnv::Mode::kCrash;
      SweepSite site(setting);
      {
        auto env = MakeEnv(setting);
        RecordingHost host;
        ASSERT_EQ(site.Lock(*env, host), RunOutcome::kCompleted);
      }
      auto env = MakeEnv(setting);
      env->FailAt(call, mode);
      RecordingHost host;
      const SweepSite::Snapshot before = site.Take();
      const RunOutcome outcome = site.Unlock(*env, host);
      const std::string context =
          std::string(crash ? "crash at call " : "fault at call ") + std::to_string(call) + " (" + env->log().at(call - 1) + ")";
      for (const auto& [path, original] : site.originals()) {
        std::string why;
        EXPECT_NE(site.StateOf(path, &why), SweepSite::State::kBroken) << context << ": " << why;
        if (Exists(site.Bak(path))) EXPECT_EQ(ReadFile(site.Bak(path)), original) << context << ": " << path;
      }
      if (!crash) site.ExpectReportMatches(outcome, host, before, context);

      auto clean = MakeEnv(setting);
      RecordingHost again;
      site.Unlock(*clean, again);
      for (const FileReport& report : again.reports)
        EXPECT_TRUE(report.outcome == FileOutcome::kRestored || report.outcome == FileOutcome::kNoBackup ||
                    report.outcome == FileOutcome::kPageKept)
            << context << ", then unlocked again: " << OutcomeText(report.outcome, report.reason);
      for (const auto& [path, original] : site.originals()) {
        EXPECT_EQ(ReadFile(path), original) << context << ", then unlocked again: " << path;
        EXPECT_FALSE(Exists(site.Bak(path))) << context << ", then unlocked again: " << path;
      }
      EXPECT_EQ(site.StagingFiles(), 0) << context;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(RunFaultSweep, UnlockSurvivesAFailureOrACrashAtEveryCall) {
  for (const Setting& setting : kSettings) {
    if (setting.backups && !setting.noHardLinks) SweepUnlock(setting);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace quorvel

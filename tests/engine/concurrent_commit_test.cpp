// Lock runs whose file locks do not work (ENOLCK, as on a network share
// without its lock service), and editors saving while a run commits: a
// second run, or an editor's save, is let in just before every file call
// of a run in turn, and afterwards every file must be one run's complete
// page with its true backup, or hold the edit, and each run's report must
// say what really happened.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>

#include "engine/lock_run.h"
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

constexpr const char* kChanged = "the file changed while it was being locked";

struct Setting {
  const char* name;
  const char* file;  // the one file of the run
  bool backups;
  bool noHardLinks;  // backups are copies
};

int StagingFiles(const TempDir& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    if (platform::IsStagingFileName(entry.path().filename().string())) ++count;
  return count;
}

std::unique_ptr<FaultyFileEnv> NoLocksEnv(const Setting& setting) {
  auto env = std::make_unique<FaultyFileEnv>();
  env->skipDiskFlushes = true;
  env->lockError = ENOLCK;
  env->noHardLinks = env->noRenameNoReplace = setting.noHardLinks;
  return env;
}

// The number (from 1) of the first call in `log` starting with `what`.
std::size_t CallNumber(const std::vector<std::string>& log, const std::string& what) {
  for (std::size_t k = 0; k < log.size(); ++k)
    if (log[k].rfind(what, 0) == 0) return k + 1;
  return 0;
}

// What a run's page opens to with its account, if the page is there.
std::optional<std::string> Shown(const std::string& page, const std::string& user, const std::string& password) {
  if (!Exists(page)) return std::nullopt;
  return OpenLockedPage(ReadFile(page), user, password);
}

class Site {
 public:
  explicit Site(const Setting& setting) : setting_(setting), dir_(testing::MemoryTempBase()) {
    path_ = dir_.File(setting.file);
    WriteFile(path_, kOriginal);
    for (CProjectData* project : {&a_, &b_}) {
      project->files = {MakeFileItem(path_)};
      project->options.templateName = "default.htm";
      project->options.strongFormat = false;  // compatible pages
      project->options.backupFiles = setting.backups;
    }
    a_.users = {{"alice", "pa", "", ""}};
    b_.users = {{"bob", "pb", "", ""}};
    environment_.templatePath = testing::TestTemplatePath();
    environment_.threads = 1;
  }

  RunOutcome Lock(CProjectData& project, platform::FileEnv& env, RecordingHost& host) {
    LockEnvironment environment = environment_;
    environment.files = &env;
    return RunLock(project, host, environment);
  }

  bool text() const { return IsTextFilePath(path_); }
  // The page the run writes, and what it shows.
  std::string page() const { return text() ? path_ + ".htm" : path_; }
  std::string Expected(const std::string& content) const {
    return text() ? WrapTextAsPage(setting_.file, content) : content;
  }

  static constexpr const char* kOriginal = "<p>the original</p>";

  const Setting& setting_;
  TempDir dir_;
  std::string path_;
  CProjectData a_, b_;
  LockEnvironment environment_;
};

const Setting kRaceSettings[] = {
    {"page, backups", "x.html", true, false},
    {"page, backups without hard links", "x.html", true, true},
    {"page, no backups", "x.html", false, false},
    {"text file, backups", "t.txt", true, false},
};

// Whether the report of one run is true of the files as they are now.
void ExpectTrue(const Site& site, const RecordingHost& host, const std::string& user, const std::string& password,
                const std::string& context) {
  ASSERT_EQ(host.reports.size(), 1u) << context;
  const FileReport& report = host.reports.front();
  const std::optional<std::string> shown = Shown(site.page(), user, password);
  switch (report.outcome) {
    case FileOutcome::kLocked:
      EXPECT_EQ(shown, site.Expected(Site::kOriginal)) << context << ": " << user << " reported locked";
      break;
    case FileOutcome::kAlreadyProtected:
      EXPECT_FALSE(shown) << context;
      break;
    default:
      EXPECT_EQ(report.outcome, FileOutcome::kFailed) << context;
      EXPECT_FALSE(shown) << context << ": " << user << " reported " << report.reason;
  }
}

TEST(ConcurrentCommit, TwoRunsWithoutFileLocksLeaveOnePageWithItsTrueBackup) {
  for (const Setting& setting : kRaceSettings) {
    std::size_t calls = 0;
    {
      Site site(setting);
      auto env = NoLocksEnv(setting);
      RecordingHost host;
      ASSERT_EQ(site.Lock(site.a_, *env, host), RunOutcome::kCompleted) << setting.name;
      calls = env->calls();
    }
    for (std::size_t call = 1; call <= calls; ++call) {
      Site site(setting);
      auto envA = NoLocksEnv(setting);
      auto envB = NoLocksEnv(setting);
      RecordingHost hostA, hostB;
      std::string context = setting.name;
      envA->BeforeCall(call, [&](const std::string& what) {
        context += ", bob's run at alice's call " + std::to_string(call) + " (" + what + ")";
        site.Lock(site.b_, *envB, hostB);
      });
      site.Lock(site.a_, *envA, hostA);
      context += ": alice " + (hostA.reports.empty() ? "-" : OutcomeText(hostA.reports[0].outcome, hostA.reports[0].reason)) +
                 ", bob " + (hostB.reports.empty() ? "-" : OutcomeText(hostB.reports[0].outcome, hostB.reports[0].reason));

      // A text file's page is made again from the text file by any later
      // run, by design: when both runs locked it, the later page stands.
      auto locked = [](const RecordingHost& host) {
        return !host.reports.empty() && host.reports[0].outcome == FileOutcome::kLocked;
      };
      if (!(site.text() && locked(hostA) && locked(hostB))) {
        ExpectTrue(site, hostA, "alice", "pa", context);
        ExpectTrue(site, hostB, "bob", "pb", context);
      }
      // One run's complete page, and the text file as it was.
      const bool alices = Shown(site.page(), "alice", "pa").has_value();
      const bool bobs = Shown(site.page(), "bob", "pb").has_value();
      EXPECT_TRUE(alices != bobs) << context;
      if (site.text()) EXPECT_EQ(ReadFile(site.path_), Site::kOriginal) << context;
      const std::string backup = site.path_ + ".bak";
      if (setting.backups) {
        ASSERT_TRUE(Exists(backup)) << context;
        EXPECT_EQ(ReadFile(backup), Site::kOriginal) << context;
      }
      EXPECT_EQ(StagingFiles(site.dir_), 0) << context;
      for (const RecordingHost* host : {&hostA, &hostB})
        EXPECT_EQ(std::count_if(host->messages.begin(), host->messages.end(),
                                [](const std::string& m) { return m.find("File locks are not available") == 0; }),
                  1)
            << context;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

enum class Save { kInPlace, kByRename };

// An editor's save: written into the file, or a new file renamed over it.
void EditorSaves(const std::string& path, Save how, const std::string& text) {
  if (how == Save::kInPlace) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    return;
  }
  WriteFile(path + "~", text);
  ASSERT_EQ(std::rename((path + "~").c_str(), path.c_str()), 0);
}

const Setting kEditSettings[] = {
    {"page, backups", "x.html", true, false},
    {"page, no backups", "x.html", false, false},
    {"page, backups without hard links", "x.html", true, true},
    {"text file, backups", "t.txt", true, false},
    {"text file, no backups", "t.txt", false, false},
};

TEST(ConcurrentCommit, AnEditBeforeThePageTakesItsPlaceSurvivesAndIsReported) {
  const std::string edited = "<p>the original, edited and longer</p>";
  for (const Setting& setting : kEditSettings) {
    // The last call that can meet the edit: the one that puts the page in
    // its place.
    std::size_t last = 0;
    {
      Site site(setting);
      FaultyFileEnv env;
      env.skipDiskFlushes = true;
      env.noHardLinks = env.noRenameNoReplace = setting.noHardLinks;
      RecordingHost host;
      ASSERT_EQ(site.Lock(site.a_, env, host), RunOutcome::kCompleted) << setting.name;
      last = CallNumber(env.log(), site.text() ? (setting.noHardLinks ? "Rename " : "RenameNoReplace ") : "Exchange ");
      if (site.text()) {
        // (the backup copy is published the same way, first)
        const std::vector<std::string> log = env.log();
        for (std::size_t k = last; k < log.size(); ++k)
          if (log[k].find(" -> " + site.page()) != std::string::npos) last = k + 1;
      }
      ASSERT_GT(last, 0u) << setting.name;
    }
    for (Save how : {Save::kInPlace, Save::kByRename}) {
      for (std::size_t call = 1; call <= last; ++call) {
        Site site(setting);
        FaultyFileEnv env;
        env.skipDiskFlushes = true;
        env.noHardLinks = env.noRenameNoReplace = setting.noHardLinks;
        std::string context = std::string(setting.name) + (how == Save::kInPlace ? ", saved in place" : ", saved by rename") +
                              " before call " + std::to_string(call);
        env.BeforeCall(call, [&](const std::string& what) {
          context += " (" + what + ")";
          EditorSaves(site.path_, how, edited);
        });
        RecordingHost host;
        site.Lock(site.a_, env, host);
        ASSERT_EQ(host.reports.size(), 1u) << context;
        const FileReport& report = host.reports.front();
        context += ": " + OutcomeText(report.outcome, report.reason);
        if (report.outcome == FileOutcome::kLocked) {
          // Saved before the run read it: the page holds the edit.
          EXPECT_EQ(Shown(site.page(), "alice", "pa"), site.Expected(edited)) << context;
          if (site.text()) EXPECT_EQ(ReadFile(site.path_), edited) << context;
        } else {
          EXPECT_EQ(report.outcome, FileOutcome::kFailed) << context;
          EXPECT_EQ(report.reason, kChanged) << context;
          EXPECT_EQ(ReadFile(site.path_), edited) << context;
          if (site.text()) EXPECT_FALSE(Exists(site.page())) << context;
        }
        const std::string backup = site.path_ + ".bak";
        if (Exists(backup)) {
          // A backup is a true copy of what the page holds, or of the file.
          EXPECT_EQ(ReadFile(backup), report.outcome == FileOutcome::kLocked ? edited : ReadFile(site.path_))
              << context;
        }
        EXPECT_EQ(StagingFiles(site.dir_), 0) << context;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// An edit saved into a page after the run wrote its protected page, and
// before that page takes the file's place, is seen before the swap: a
// crash just after the swap would otherwise leave the edited file under a
// staging name, which the next run clears away.
TEST(ConcurrentCommit, AnEditSavedBeforeTheSwapIsNeverMovedAwayFromItsName) {
  const std::string edited = "<p>the original, edited in place</p>";
  for (const Setting& setting : kEditSettings) {
    if (IsTextFilePath(setting.file)) continue;  // (a text file is never moved)
    auto makeEnv = [&] {
      auto env = std::make_unique<FaultyFileEnv>();
      env->skipDiskFlushes = true;
      env->noHardLinks = env->noRenameNoReplace = setting.noHardLinks;
      return env;
    };
    std::size_t exchange = 0;
    {
      Site probe(setting);
      auto env = makeEnv();
      RecordingHost host;
      ASSERT_EQ(probe.Lock(probe.a_, *env, host), RunOutcome::kCompleted) << setting.name;
      exchange = CallNumber(env->log(), "Exchange ");
      ASSERT_GT(exchange, 1u) << setting.name;
    }
    Site site(setting);
    auto env = makeEnv();
    env->BeforeCall(exchange - 1, [&](const std::string&) { EditorSaves(site.path_, Save::kInPlace, edited); });
    env->FailAt(exchange + 1, FaultyFileEnv::Mode::kCrash);
    RecordingHost host;
    site.Lock(site.a_, *env, host);
    EXPECT_EQ(ReadFile(site.path_), edited) << setting.name;

    // The next run, clearing what the crash left, keeps the edit: it locks
    // it, or (a backup copy of the file as first read is still there)
    // leaves the file as it is.
    auto next = makeEnv();
    RecordingHost nextHost;
    site.Lock(site.a_, *next, nextHost);
    ASSERT_EQ(nextHost.reports.size(), 1u) << setting.name;
    if (nextHost.reports[0].outcome == FileOutcome::kLocked) {
      EXPECT_EQ(Shown(site.path_, "alice", "pa"), edited) << setting.name;
    } else {
      EXPECT_EQ(ReadFile(site.path_), edited) << setting.name;
    }
    EXPECT_EQ(StagingFiles(site.dir_), 0) << setting.name;
  }
}

}  // namespace
}  // namespace quorvel

// Recovering originals from pages of both formats with an account, through
// the same safe steps as the other runs.
#include "engine/recover_run.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/asset_format.h"
#include "engine/strong_format.h"
#include "tests/support/faulty_file_env.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Exists;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

// The names in `folder`, staging leftovers included.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RecoverRunTest : public ::testing::TestWithParam<bool> {
 protected:
  RecoverRunTest() {
    project.users = {{"alice", "pw-a", "", ""}, {"bob", "pw-b", "", ""}};
    project.options.templateName = "default.htm";
    project.options.backupFiles = false;
    project.options.strongFormat = GetParam();
    project.options.strongIterations = strong::kMinIterations;
    environment.templatePath = testing::TestTemplatePath();
  }

  // Locks the files, then lists them for a recover run.
  void Lock() {
    RecordingHost lockHost;
    ASSERT_EQ(RunLock(project, lockHost, environment), RunOutcome::kCompleted);
    for (FileItem& file : project.files)
      if (IsTextFile(file.path)) file.path += ".htm";
  }
  static bool IsTextFile(const std::string& path) { return path.size() > 4 && path.substr(path.size() - 4) == ".txt"; }

  std::string AddFile(const std::string& name, const std::string& content) {
    return testing::AddProjectFile(project, dir, name, content);
  }

  RunOutcome Recover(const RecoverAccount& account, platform::FileEnv* env = nullptr) {
    return RunRecover(project.files, account, host, env);
  }

  TempDir dir;
  CProjectData project;
  LockEnvironment environment;
  RecordingHost host;
};

TEST_P(RecoverRunTest, PagesComeBackAsTheirOriginalBytes) {
  const std::string original = "<html><head><title>Page</title></head><body>h\xc3\xa9llo\r\n</body></html>";
  const std::string page = AddFile("page.htm", original);
  ::chmod(page.c_str(), 0640);
  const std::string text = AddFile("notes.txt", "caf\xc3\xa9 & <b>\n");
  Lock();
  ::unlink(text.c_str());  // the text file is lost too

  EXPECT_EQ(Recover({"bob", "pw-b"}), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kRecovered, FileOutcome::kRecovered));
  EXPECT_THAT(host.messages, ElementsAre("Recover File(s) OK!"));
  EXPECT_EQ(ReadFile(page), original);
  struct stat info{};
  ASSERT_EQ(::stat(page.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadFile(text), "caf\xc3\xa9 & <b>\n");
  EXPECT_TRUE(Exists(text + ".htm"));  // left in place, as unlock leaves it
  EXPECT_THAT(Names(dir.path()), ElementsAre("notes.txt", "notes.txt.htm", "page.htm"));
}

TEST_P(RecoverRunTest, AWrongLoginChangesNothing) {
  const std::string page = AddFile("page.htm", "<p>secret</p>");
  AddFile("notes.txt", "text");
  Lock();
  ::unlink(dir.File("notes.txt").c_str());
  const std::string locked = ReadFile(page);
  for (RecoverAccount account : {RecoverAccount{"alice", "pw-b"}, RecoverAccount{"carol", "pw-a"}}) {
    host = RecordingHost();
    EXPECT_EQ(Recover(account), RunOutcome::kIncomplete);
    ASSERT_EQ(host.reports.size(), 2u);
    for (const FileReport& report : host.reports) {
      EXPECT_EQ(report.outcome, FileOutcome::kFailed);
      EXPECT_EQ(report.reason, "the user ID or password does not open it");
    }
    EXPECT_EQ(ReadFile(page), locked);
    EXPECT_THAT(Names(dir.path()), ElementsAre("notes.txt.htm", "page.htm"));
  }
}

TEST_P(RecoverRunTest, FilesThatAreNotOurPagesAreLeftAlone) {
  const std::string plain = AddFile("plain.htm", "<p>never locked</p>");
  host = RecordingHost();
  EXPECT_EQ(Recover({"alice", "pw-a"}), RunOutcome::kIncomplete);
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].reason, "it is not a protected page");
  EXPECT_EQ(ReadFile(plain), "<p>never locked</p>");
}

TEST_P(RecoverRunTest, AnExistingTextFileIsKept) {
  const std::string text = AddFile("notes.txt", "the text");
  Lock();
  // Still there as the lock run left it: nothing to write.
  EXPECT_EQ(Recover({"alice", "pw-a"}), RunOutcome::kCompleted);
  EXPECT_EQ(ReadFile(text), "the text");
  // Changed since: kept, and said so.
  WriteFile(text, "newer text");
  host = RecordingHost();
  EXPECT_EQ(Recover({"alice", "pw-a"}), RunOutcome::kIncomplete);
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].reason, "notes.txt already exists and holds other text; it is kept");
  EXPECT_EQ(ReadFile(text), "newer text");
}

// A failure or a crash at any file call leaves each file whole: its page or
// its original, never part of either, and no file reported recovered that
// is not.
TEST_P(RecoverRunTest, AFailureAtAnyCallLeavesEachFileWhole) {
  const std::string original = "<html><body><p>The original page, as it was before it was locked.</p></body></html>";
  const std::string page = AddFile("page.htm", original);
  Lock();
  const std::string locked = ReadFile(page);
  for (std::size_t call = 1;; ++call) {
    WriteFile(page, locked);
    testing::FaultyFileEnv env;
    env.FailAt(call, testing::FaultyFileEnv::Mode::kCrash);
    host = RecordingHost();
    Recover({"alice", "pw-a"}, &env);
    const std::string now = ReadFile(page);
    EXPECT_TRUE(now == locked || now == original) << "crash at call " << call;
    if (!host.reports.empty() && host.reports[0].outcome == FileOutcome::kRecovered) {
      EXPECT_EQ(now, original) << "crash at call " << call;
    }
    if (!env.crashed()) break;  // the run made fewer calls than that
    // A later run cleans up what the crashed one left and finishes.
    host = RecordingHost();
    WriteFile(page, locked);
    ASSERT_EQ(Recover({"alice", "pw-a"}), RunOutcome::kCompleted)
        << "after a crash at call " << call << ": " << ::testing::PrintToString(host.reports);
    EXPECT_THAT(Names(dir.path()), ElementsAre("page.htm")) << "after a crash at call " << call;
  }
}

// A page saved over after the run read it, and before the original takes
// its place, is kept: the save is never lost to the recovered original, and
// the file is reported as changed.
TEST_P(RecoverRunTest, APageSavedOverDuringTheRunIsKept) {
  const std::string page = AddFile("page.htm", "<html><body><p>The original page, before it was locked.</p></body></html>");
  Lock();
  const std::string locked = ReadFile(page);
  // The run's first call after reading the page, on the way to replacing it.
  testing::FaultyFileEnv probe;
  ASSERT_EQ(Recover({"alice", "pw-a"}, &probe), RunOutcome::kCompleted) << ::testing::PrintToString(host.reports);
  const std::vector<std::string> log = probe.log();
  const auto canWrite = std::find(log.begin(), log.end(), "CanWrite " + page);
  ASSERT_NE(canWrite, log.end());
  const std::size_t call = static_cast<std::size_t>(canWrite - log.begin()) + 1;

  const std::string saved = "<p>saved by an editor meanwhile</p>";
  const struct {
    const char* name;
    std::function<void()> save;
  } saves[] = {
      {"written into the page", [&] { WriteFile(page, saved); }},
      {"renamed over the page",
       [&] {
         WriteFile(page + "~", saved);
         ASSERT_EQ(::rename((page + "~").c_str(), page.c_str()), 0);
       }},
  };
  for (const auto& save : saves) {
    WriteFile(page, locked);
    testing::FaultyFileEnv env;
    env.BeforeCall(call, [&](const std::string&) { save.save(); });
    host = RecordingHost();
    EXPECT_EQ(Recover({"alice", "pw-a"}, &env), RunOutcome::kIncomplete) << save.name;
    ASSERT_EQ(host.reports.size(), 1u) << save.name;
    EXPECT_EQ(host.reports[0].outcome, FileOutcome::kFailed) << save.name;
    EXPECT_EQ(host.reports[0].reason, "the file changed while it was being recovered") << save.name;
    EXPECT_EQ(ReadFile(page), saved) << save.name;
    EXPECT_THAT(Names(dir.path()), ElementsAre("page.htm")) << save.name;
  }
}

// A file beyond what a recover reads is named for what it is, and left
// as it was.
TEST(RecoverRunSizeTest, AFileOverOneGibIsRefusedForWhatItIs) {
  const struct {
    const char* name;
    std::string head;
    std::string reason;
  } cases[] = {
      {"asset", asset::Encoder(strong::RandomKey(), "video/mp4", std::uint64_t{3} << 30).header(),
       "it is a protected asset of more than 1 GiB, more than a recover reads; an unlock puts it back from its backup"},
      {"page", "<html><body>" + std::string(400, 'x'), "it is too large to be a protected page"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.File(std::string("big-") + c.name);
    WriteFile(path, c.head);
    const off_t size = (off_t{1} << 30) + 1;  // sparse: no GiB is written
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << c.name;
    RecordingHost host;
    EXPECT_EQ(RunRecover({MakeFileItem(path)}, {"alice", "pw-a"}, host), RunOutcome::kIncomplete) << c.name;
    ASSERT_EQ(host.reports.size(), 1u) << c.name;
    EXPECT_EQ(host.reports[0].outcome, FileOutcome::kFailed) << c.name;
    EXPECT_EQ(host.reports[0].reason, c.reason) << c.name;
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_size, size) << c.name;
    ::unlink(path.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, RecoverRunTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Strong" : "Default"; });

}  // namespace
}  // namespace quorvel

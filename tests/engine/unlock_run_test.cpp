#include "engine/unlock_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::Exists;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

class UnlockRunTest : public ::testing::Test {
 protected:
  UnlockRunTest() {
    project.users = {{"alice", "pw", "", ""}};
    project.options.templateName = "default.htm";
    environment.templatesFolder = testing::TestTemplatesFolder();
  }

  std::string AddFile(const std::string& name, const std::string& content) {
    return testing::AddProjectFile(project, dir, name, content);
  }

  void Lock() {
    RecordingHost lockHost;
    ASSERT_EQ(RunLock(project, lockHost, environment), RunOutcome::kCompleted);
  }

  TempDir dir;
  CProjectData project;
  LockEnvironment environment;
  RecordingHost host;
};

TEST_F(UnlockRunTest, RestoresAndConsumesTheBackups) {
  std::string a = AddFile("a.htm", "page a");
  std::string notes = AddFile("notes.txt", "text");
  Lock();
  project.lockedFiles = {{"a.htm", "1 KB", a}};

  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kCompleted);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Unlock File(s) OK!"});
  EXPECT_EQ(ReadFile(a), "page a");
  EXPECT_EQ(ReadFile(notes), "text");
  EXPECT_FALSE(Exists(a + ".bak"));
  EXPECT_FALSE(Exists(notes + ".bak"));
  EXPECT_TRUE(Exists(notes + ".htm"));  // the page of a text file stays
  EXPECT_EQ(project.lockedFiles.size(), 1u);
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kRestored, FileOutcome::kRestored));

  RecordingHost second;
  EXPECT_EQ(RunUnlock(project, second), RunOutcome::kIncomplete);
  EXPECT_EQ(second.messages, std::vector<std::string>{"The backup file(s) cannot be found!\n\n"
                                                      "2 of 2 file(s) were not unlocked:\n" +
                                                      a + ": no backup\n" + notes + ": no backup"});
  EXPECT_THAT(second.Outcomes(), ElementsAre(FileOutcome::kNoBackup, FileOutcome::kNoBackup));
}

TEST_F(UnlockRunTest, MissingBackupIsReportedOnceAndOthersAreStillRestored) {
  project.options.backupFiles = false;
  std::string a = AddFile("a.htm", "page a");
  Lock();
  std::string lockedA = ReadFile(a);
  project.options.backupFiles = true;
  std::string b = AddFile("b.htm", "page b");
  std::string c = AddFile("c.htm", "page c");
  CProjectData justBAndC = project;
  justBAndC.files.erase(justBAndC.files.begin());
  RecordingHost lockHost;
  ASSERT_EQ(RunLock(justBAndC, lockHost, environment), RunOutcome::kCompleted);
  project.files.push_back(MakeFileItem(dir.File("never.htm")));

  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kIncomplete);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_THAT(host.messages[0], StartsWith("The backup file(s) cannot be found!\n\n2 of 4 file(s) were not unlocked:"));
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kNoBackup, FileOutcome::kRestored, FileOutcome::kRestored,
                                           FileOutcome::kNoBackup));
  EXPECT_EQ(ReadFile(a), lockedA);
  EXPECT_EQ(ReadFile(b), "page b");
  EXPECT_EQ(ReadFile(c), "page c");
}

// Only a protected page is replaced by its backup, and only a backup that
// belongs to it; anything else stays and is reported.
TEST_F(UnlockRunTest, FilesThatAreNotOurLockedPagesAreLeftAlone) {
  std::string deleted = AddFile("deleted.htm", "page d");
  std::string edited = AddFile("edited.txt", "text v1");
  Lock();
  ASSERT_EQ(std::remove(deleted.c_str()), 0);
  WriteFile(edited, "text v2");
  std::string neverLocked = AddFile("plain.htm", "the newer page");
  WriteFile(neverLocked + ".bak", "an editor's older copy");

  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kIncomplete);

  EXPECT_FALSE(Exists(deleted));
  EXPECT_EQ(ReadFile(deleted + ".bak"), "page d");
  EXPECT_EQ(ReadFile(edited), "text v2");
  EXPECT_EQ(ReadFile(edited + ".bak"), "text v1");
  EXPECT_EQ(ReadFile(neverLocked), "the newer page");
  EXPECT_EQ(ReadFile(neverLocked + ".bak"), "an editor's older copy");
  ASSERT_EQ(host.reports.size(), 3u);
  EXPECT_EQ(host.reports[0].reason, "the file is missing; deleted.htm.bak is kept");
  EXPECT_EQ(host.reports[1].reason, "the file changed after it was locked; edited.txt.bak keeps the earlier text");
  EXPECT_EQ(host.reports[2].reason, "it is not a protected page; plain.htm.bak is kept");
  EXPECT_THAT(host.messages.at(0), StartsWith("3 of 3 file(s) were not unlocked:"));
}

// A lock run stopped between making the backup and putting the page in
// place leaves the backup as a second name of the file itself.
TEST_F(UnlockRunTest, BackupThatIsTheFileItselfIsDropped) {
  std::string a = AddFile("a.htm", "page a");
  ASSERT_EQ(::link(a.c_str(), (a + ".bak").c_str()), 0);
  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kCompleted);
  EXPECT_EQ(ReadFile(a), "page a");
  EXPECT_FALSE(Exists(a + ".bak"));
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kRestored));
}

TEST_F(UnlockRunTest, CancelledRunRestoresTheFilesBeforeAndReportsTheRest) {
  std::string a = AddFile("a.htm", "page a");
  std::string b = AddFile("b.htm", "page b");
  Lock();
  host.cancelWhen = [](const RecordingHost& h) { return h.reports.size() + h.pumps >= 1; };
  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kIncomplete);
  EXPECT_EQ(ReadFile(a), "page a");
  EXPECT_TRUE(Exists(b + ".bak"));
  EXPECT_NE(ReadFile(b), "page b");
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kRestored, FileOutcome::kCancelled));
  EXPECT_THAT(host.messages.at(0), StartsWith("The run was cancelled.\n1 of 2 file(s) were not unlocked:"));
}

TEST_F(UnlockRunTest, NoFilesEndsSilently) {
  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kNoFiles);
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace quorvel

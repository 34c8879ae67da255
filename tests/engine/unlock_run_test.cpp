#include "engine/unlock_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    project.options.strongFormat = false;  // compatible pages
    environment.templatePath = testing::TestTemplatePath();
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
  EXPECT_THAT(host.messages, ElementsAre("Unlock File(s) OK!", StartsWith("The pages of text files, such as " + notes +
                                                                          ".htm, are left in place")));
  EXPECT_EQ(ReadFile(a), "page a");
  EXPECT_EQ(ReadFile(notes), "text");
  EXPECT_FALSE(Exists(a + ".bak"));
  EXPECT_FALSE(Exists(notes + ".bak"));
  EXPECT_TRUE(Exists(notes + ".htm"));  // the page of a text file stays
  EXPECT_EQ(project.lockedFiles.size(), 1u);
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kRestored, FileOutcome::kRestored));
  // The window's progress counts files, one step per file, and is hidden
  // before the closing message.
  EXPECT_THAT(host.events,
              ElementsAre("show", "stage Unlocking (files)", "range 1..2", "pos 0", "pos 1", "pos 2", "hide"));

  RecordingHost second;
  EXPECT_EQ(RunUnlock(project, second), RunOutcome::kIncomplete);
  EXPECT_THAT(second.messages, ElementsAre("The backup file(s) cannot be found!\n\n"
                                           "1 of 2 file(s) were not unlocked:\n" +
                                               a + ": no backup",
                                           StartsWith("The pages of text files, such as " + notes + ".htm,")));
  // The text file was never changed: its page stays, which is no missing backup.
  EXPECT_THAT(second.Outcomes(), ElementsAre(FileOutcome::kNoBackup, FileOutcome::kPageKept));
}

// The page a lock run writes beside a text file stays by design: the text
// file itself was never changed. Unlocking the text file (with its backup,
// or locked without one) or naming the page itself says so, and neither
// fails the run.
TEST_F(UnlockRunTest, ThePageOfATextFileIsLeftInPlaceAndSaidSo) {
  struct Case {
    const char* name;
    bool backups;
    bool namePage;  // unlock names notes.txt.htm instead of notes.txt
    FileOutcome outcome;
    const char* reason;
  } cases[] = {
      {"with a backup", true, false, FileOutcome::kRestored, ""},
      {"without a backup", false, false, FileOutcome::kPageKept,
       "notes.txt itself was never changed; its page notes.txt.htm stays"},
      {"the page named", true, true, FileOutcome::kPageKept,
       "the page of notes.txt, which itself was never changed"},
  };
  for (const Case& c : cases) {
    TempDir site;
    CProjectData locked = project;
    locked.options.backupFiles = c.backups;
    locked.files.clear();
    const std::string notes = testing::AddProjectFile(locked, site, "notes.txt", "some text");
    RecordingHost lockHost;
    ASSERT_EQ(RunLock(locked, lockHost, environment), RunOutcome::kCompleted) << c.name;
    const std::string page = ReadFile(notes + ".htm");

    CProjectData unlocking = locked;
    unlocking.files = {MakeFileItem(c.namePage ? notes + ".htm" : notes)};
    RecordingHost unlockHost;
    EXPECT_EQ(RunUnlock(unlocking, unlockHost), RunOutcome::kCompleted) << c.name;
    ASSERT_EQ(unlockHost.reports.size(), 1u) << c.name;
    EXPECT_EQ(unlockHost.reports[0].outcome, c.outcome) << c.name;
    EXPECT_EQ(unlockHost.reports[0].reason, c.reason) << c.name;
    EXPECT_THAT(unlockHost.messages, ElementsAre("Unlock File(s) OK!",
                                                 StartsWith("The pages of text files, such as " + notes + ".htm,")))
        << c.name;
    EXPECT_EQ(ReadFile(notes), "some text") << c.name;
    EXPECT_EQ(ReadFile(notes + ".htm"), page) << c.name;
    EXPECT_EQ(Exists(notes + ".bak"), c.backups && c.namePage) << c.name;
  }
}

// A pipe (or device, or socket) among the files holds no page: locked or
// unlocked, it is skipped and said so, and the run is not failed for it.
TEST_F(UnlockRunTest, PipesAreSkippedByLockAndUnlock) {
  const std::string a = AddFile("a.htm", "page a");
  const std::string pipe = dir.File("pipe.htm");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  project.files.push_back(MakeFileItem(pipe));
  RecordingHost lockHost;
  ASSERT_EQ(RunLock(project, lockHost, environment), RunOutcome::kCompleted);
  EXPECT_THAT(lockHost.Outcomes(), ElementsAre(FileOutcome::kLocked, FileOutcome::kSkipped));
  EXPECT_EQ(lockHost.reports[1].reason, "it is a pipe, device or socket, not a file");
  EXPECT_FALSE(Exists(pipe + ".bak"));

  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kCompleted);
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kRestored, FileOutcome::kSkipped));
  EXPECT_EQ(host.reports[1].reason, "it is a pipe, device or socket, not a file");
  EXPECT_EQ(ReadFile(a), "page a");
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
  host.cancelWhen = [](const RecordingHost& h) { return h.reports.size() + h.position >= 1; };
  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kIncomplete);
  EXPECT_EQ(ReadFile(a), "page a");
  EXPECT_TRUE(Exists(b + ".bak"));
  EXPECT_NE(ReadFile(b), "page b");
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kRestored, FileOutcome::kCancelled));
  EXPECT_THAT(host.events, ElementsAre("show", "stage Unlocking (files)", "range 1..2", "pos 0", "pos 1", "hide"));
  EXPECT_THAT(host.messages.at(0), StartsWith("The run was cancelled.\n1 of 2 file(s) were not unlocked:"));
}

// Asked to cancel once, while it waits for a file another program holds,
// the run stops there: that page and the ones after it stay locked.
TEST_F(UnlockRunTest, CancelWhileWaitingForAHeldFileStopsTheRunThere) {
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) paths.push_back(AddFile("p" + std::to_string(i) + ".htm", "page " + std::to_string(i)));
  Lock();
  int held = ::open(paths[1].c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // The first file is done once the run counts it; the run is asked once
  // before the second file, then while it waits for it.
  int askedAfterFirst = 0;
  host.cancelWhen = [&](const RecordingHost& seen) { return seen.position == 1 && ++askedAfterFirst == 2; };

  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kIncomplete);
  ::close(held);

  EXPECT_EQ(askedAfterFirst, 2) << "the run did not wait for the held file";
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kRestored, FileOutcome::kCancelled, FileOutcome::kCancelled));
  EXPECT_EQ(ReadFile(paths[0]), "page 0");
  for (int i = 1; i < 3; ++i) {
    EXPECT_NE(ReadFile(paths[i]), "page " + std::to_string(i));
    EXPECT_EQ(ReadFile(paths[i] + ".bak"), "page " + std::to_string(i));
  }
  EXPECT_THAT(host.messages.at(0), StartsWith("The run was cancelled."));
}

TEST_F(UnlockRunTest, NoFilesEndsSilently) {
  EXPECT_EQ(RunUnlock(project, host), RunOutcome::kNoFiles);
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace quorvel

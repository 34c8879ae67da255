// Lock runs among files that are in the way, left over, odd or shared:
// other programs' files beside ours, leftovers of interrupted runs, pipes,
// long names, file systems without hard links, cancelled runs, and runs
// going on at the same time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "engine/encodings.h"
#include "engine/lock_run.h"
#include "engine/unlock_run.h"
#include "platform/staging_files.h"
#include "tests/support/faulty_file_env.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Exists;
using testing::OpenLockedPage;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

class LockRunSafetyTest : public ::testing::Test {
 protected:
  LockRunSafetyTest() {
    project.users = {{"alice", "pw", "", ""}};
    project.options.templateName = "default.htm";
    project.options.strongFormat = false;  // compatible pages
    environment.templatePath = testing::TestTemplatePath();
  }

  std::string AddFile(const std::string& name, const std::string& content) {
    return testing::AddProjectFile(project, dir, name, content);
  }
  RunOutcome Lock() { return RunLock(project, host, environment); }

  ino_t Inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  }

  TempDir dir;
  CProjectData project;
  RecordingHost host;
  LockEnvironment environment;
};

TEST_F(LockRunSafetyTest, FilesInTheWayAreReportedAndKept) {
  // A page of the user's own where a text file's page would go.
  std::string notes = AddFile("notes.txt", "text");
  WriteFile(notes + ".htm", "<p>my own page</p>");
  // A backup that is not a copy of its file (an editor's, or a leftover).
  std::string page = AddFile("page.htm", "the newer page");
  WriteFile(page + ".bak", "an older page");
  // A backup that is a copy already is simply kept.
  std::string copied = AddFile("copied.htm", "same bytes");
  WriteFile(copied + ".bak", "same bytes");

  EXPECT_EQ(Lock(), RunOutcome::kIncomplete);

  EXPECT_EQ(ReadFile(notes + ".htm"), "<p>my own page</p>");
  EXPECT_FALSE(Exists(notes + ".bak"));
  EXPECT_EQ(ReadFile(page), "the newer page");
  EXPECT_EQ(ReadFile(page + ".bak"), "an older page");
  EXPECT_EQ(OpenLockedPage(ReadFile(copied), "alice", "pw"), "same bytes");
  EXPECT_EQ(ReadFile(copied + ".bak"), "same bytes");
  ASSERT_EQ(host.reports.size(), 3u);
  EXPECT_EQ(host.reports[0].reason, "notes.txt.htm already exists and is not a protected page");
  EXPECT_EQ(host.reports[1].reason, "page.htm.bak already exists and is not a copy of this file");
  EXPECT_EQ(host.reports[2].outcome, FileOutcome::kLocked);
  EXPECT_THAT(host.messages.at(0), StartsWith("2 of 3 file(s) were not locked:\n"));
}

// A run stopped between making the backup and putting the page in place
// leaves the backup as a second name of the file itself; the next run
// makes a backup of its own.
TEST_F(LockRunSafetyTest, BackupThatIsASecondNameOfTheFileIsMadeAfresh) {
  std::string page = AddFile("page.htm", "version 1");
  ASSERT_EQ(::link(page.c_str(), (page + ".bak").c_str()), 0);
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_EQ(OpenLockedPage(ReadFile(page), "alice", "pw"), "version 1");
  EXPECT_EQ(ReadFile(page + ".bak"), "version 1");
  EXPECT_NE(Inode(page), Inode(page + ".bak"));
}

TEST_F(LockRunSafetyTest, OnlyRegularFilesAreRead) {
  std::string pipe = dir.File("pipe.htm");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  project.files.push_back(MakeFileItem(pipe));
  std::string target = AddFile("target.htm", "linked to");
  std::string link = dir.File("link.htm");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  project.files.push_back(MakeFileItem(link));
  ASSERT_EQ(::mkdir(dir.File("folder.htm").c_str(), 0755), 0);
  project.files.push_back(MakeFileItem(dir.File("folder.htm")));

  EXPECT_EQ(Lock(), RunOutcome::kIncomplete);  // and it did not hang on the pipe
  ASSERT_EQ(host.reports.size(), 4u);
  EXPECT_EQ(host.reports[0].outcome, FileOutcome::kSkipped);
  EXPECT_EQ(host.reports[0].reason, "it is a pipe, device or socket, not a file");
  EXPECT_EQ(host.reports[1].outcome, FileOutcome::kLocked);
  EXPECT_EQ(host.reports[2].reason, "it is a symbolic link");
  EXPECT_EQ(host.reports[3].reason, "it is a folder");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(LockRunSafetyTest, LongNamesAreLockedWhileTheirBackupNameFits) {
  // 251 bytes leave room for ".bak"; 252 do not.
  std::string fits = AddFile(std::string(247, 'a') + ".htm", "fits");
  std::string tooLong = AddFile(std::string(248, 'b') + ".htm", "no room for .bak");
  EXPECT_EQ(Lock(), RunOutcome::kIncomplete);
  EXPECT_EQ(OpenLockedPage(ReadFile(fits), "alice", "pw"), "fits");
  EXPECT_EQ(ReadFile(fits + ".bak"), "fits");
  EXPECT_EQ(ReadFile(tooLong), "no room for .bak");
  EXPECT_EQ(host.reports[1].outcome, FileOutcome::kFailed);
  EXPECT_THAT(host.reports[1].reason, HasSubstr("File name too long"));

  project.options.backupFiles = false;
  RecordingHost second;
  EXPECT_EQ(RunLock(project, second, environment), RunOutcome::kCompleted);
  EXPECT_EQ(OpenLockedPage(ReadFile(tooLong), "alice", "pw"), "no room for .bak");
}

TEST_F(LockRunSafetyTest, LeftoverStagingFilesAreRemovedOnlyWhenOursAndUnused) {
  std::string page = AddFile("page.htm", "content");
  const std::string stale = dir.File(".page.htm.AbCdEfGhIj.quorvel-tmp");
  const std::string held = dir.File(".page.htm.KlMnOpQrSt.quorvel-tmp");
  const std::string foreign = dir.File(".page.htm.AbCdEfGhIj.tmp");
  for (const std::string& path : {stale, held, foreign}) WriteFile(path, "plain text left behind");
  // Another run still holds this one.
  int fd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(held));
  EXPECT_TRUE(Exists(foreign));
  ::close(fd);

  RecordingHost unlockHost;
  EXPECT_EQ(RunUnlock(project, unlockHost), RunOutcome::kCompleted);
  EXPECT_FALSE(Exists(held));
  EXPECT_EQ(ReadFile(page), "content");
}

// Where the file system has no hard links the backup is a real copy, and
// where it cannot refuse to replace in a rename either, it still never
// replaces a file.
TEST_F(LockRunSafetyTest, WithoutHardLinksTheBackupIsACompleteCopy) {
  testing::FaultyFileEnv env;
  env.noHardLinks = true;
  env.noRenameNoReplace = true;
  environment.files = &env;
  std::string page = AddFile("page.htm", "original page");
  std::string notes = AddFile("notes.txt", "original text");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_EQ(ReadFile(page + ".bak"), "original page");
  EXPECT_EQ(ReadFile(notes + ".bak"), "original text");
  EXPECT_EQ(OpenLockedPage(ReadFile(page), "alice", "pw"), "original page");

  RecordingHost unlockHost;
  EXPECT_EQ(RunUnlockWith(project, unlockHost, env), RunOutcome::kCompleted);
  EXPECT_EQ(ReadFile(page), "original page");
  EXPECT_FALSE(Exists(page + ".bak"));
}

TEST_F(LockRunSafetyTest, CancelledRunFinishesTheFilesBeforeAndLeavesTheRest) {
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(AddFile("p" + std::to_string(i) + ".htm", "page " + std::to_string(i)));
  int asked = 0;
  host.cancelWhen = [&asked](const RecordingHost&) { return ++asked > 2; };

  EXPECT_EQ(Lock(), RunOutcome::kIncomplete);

  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kLocked, FileOutcome::kLocked, FileOutcome::kCancelled,
                                           FileOutcome::kCancelled, FileOutcome::kCancelled));
  for (int i = 0; i < 5; ++i) {
    const std::string original = "page " + std::to_string(i);
    if (i < 2) {
      EXPECT_EQ(OpenLockedPage(ReadFile(paths[i]), "alice", "pw"), original);
      EXPECT_EQ(ReadFile(paths[i] + ".bak"), original);
    } else {
      EXPECT_EQ(ReadFile(paths[i]), original);
      EXPECT_FALSE(Exists(paths[i] + ".bak"));
    }
  }
  EXPECT_EQ(host.rows.size(), 5u);
  EXPECT_THAT(host.messages.at(0), StartsWith("The run was cancelled.\n3 of 5 file(s) were not locked:\n"));
}

// Asked to cancel once, while it waits for a file another program holds,
// the run stops there: that file and the ones after it stay as they are.
TEST_F(LockRunSafetyTest, CancelWhileWaitingForAHeldFileStopsTheRunThere) {
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) paths.push_back(AddFile("p" + std::to_string(i) + ".htm", "page " + std::to_string(i)));
  int held = ::open(paths[1].c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  environment.threads = 1;
  // The first file is reported as the run starts to wait for the second;
  // it is told to cancel the second time it asks while waiting.
  int askedAfterFirst = 0;
  host.cancelWhen = [&](const RecordingHost& seen) { return seen.rows.size() == 1 && ++askedAfterFirst == 2; };

  EXPECT_EQ(Lock(), RunOutcome::kIncomplete);
  ::close(held);

  EXPECT_EQ(askedAfterFirst, 2) << "the run did not wait for the held file";
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kLocked, FileOutcome::kCancelled, FileOutcome::kCancelled));
  EXPECT_EQ(OpenLockedPage(ReadFile(paths[0]), "alice", "pw"), "page 0");
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(ReadFile(paths[i]), "page " + std::to_string(i));
    EXPECT_FALSE(Exists(paths[i] + ".bak"));
  }
  EXPECT_THAT(host.messages.at(0), StartsWith("The run was cancelled."));
}

// A backup folder on another file system: the backups are copies, and
// unlock brings them back as copies too.
TEST_F(LockRunSafetyTest, BackupFolderOnAnotherFileSystem) {
  TempDir elsewhere(testing::MemoryTempBase());
  struct stat here {}, there {};
  ASSERT_EQ(::stat(dir.path().c_str(), &here), 0);
  ASSERT_EQ(::stat(elsewhere.path().c_str(), &there), 0);
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "no second file system to keep backups on";
  ::mkdir(dir.File("site").c_str(), 0755);
  ::mkdir(dir.File("site/sub").c_str(), 0755);
  std::string page = AddFile("site/sub/page.htm", "original page");
  std::string notes = AddFile("site/notes.txt", "original text");
  environment.backups = {elsewhere.File("backups"), {dir.File("site")}};

  ASSERT_EQ(Lock(), RunOutcome::kCompleted) << host.messages.at(0);
  EXPECT_EQ(ReadFile(elsewhere.File("backups") + page + ".bak"), "original page");
  EXPECT_EQ(ReadFile(elsewhere.File("backups") + notes + ".bak"), "original text");
  EXPECT_FALSE(Exists(page + ".bak"));
  EXPECT_EQ(OpenLockedPage(ReadFile(page), "alice", "pw"), "original page");

  RecordingHost unlockHost;
  EXPECT_EQ(RunUnlockFrom(project, unlockHost, environment.backups), RunOutcome::kCompleted)
      << unlockHost.messages.at(0);
  EXPECT_EQ(ReadFile(page), "original page");
  EXPECT_FALSE(Exists(elsewhere.File("backups") + page + ".bak"));
  EXPECT_FALSE(Exists(elsewhere.File("backups") + notes + ".bak"));
}

// Every page carries its own content key: the wrapped keys differ and no
// two payloads share a keystream.
TEST_F(LockRunSafetyTest, EachPageHasAContentKeyOfItsOwn) {
  std::string a = AddFile("a.htm", std::string(64, 'x'));
  std::string b = AddFile("b.htm", std::string(64, 'y'));
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  auto pageA = testing::ParseLockedPage(ReadFile(a));
  auto pageB = testing::ParseLockedPage(ReadFile(b));
  ASSERT_TRUE(pageA && pageB);
  EXPECT_NE(pageA->table[1], pageB->table[1]);
  EXPECT_EQ(pageA->table[0], pageB->table[0]);
  // With one keystream, payload A xor payload B would be x xor y throughout.
  std::string cipherA = DecodeSixBit(pageA->payload), cipherB = DecodeSixBit(pageB->payload);
  int sameAsPlainXor = 0;
  for (std::size_t i = 0; i < 64; ++i) sameAsPlainXor += (cipherA[i] ^ cipherB[i]) == ('x' ^ 'y');
  EXPECT_LT(sameAsPlainXor, 16);
}

// Runs keep no state of their own: two runs on different projects go on at
// once, and two runs over the same files never lock a page twice.
TEST_F(LockRunSafetyTest, RunsAtTheSameTimeDoNotInterfere) {
  std::vector<std::string> shared;
  for (int i = 0; i < 40; ++i) shared.push_back(AddFile("s" + std::to_string(i) + ".htm", "shared " + std::to_string(i)));
  CProjectData other = project;
  other.files.clear();
  other.users = {{"bob", "pw-b", "", ""}};
  std::vector<std::string> own;
  for (int i = 0; i < 40; ++i) own.push_back(testing::AddProjectFile(other, dir, "o" + std::to_string(i) + ".htm", "own"));
  // The same files the other way round, so the two runs meet in the middle
  // and each must wait for files the other holds.
  CProjectData sameFiles = project;
  std::reverse(sameFiles.files.begin(), sameFiles.files.end());
  sameFiles.users = {{"carol", "pw-c", "", ""}};

  RecordingHost first, second, third;
  std::thread a([&] { RunLock(project, first, environment); });
  std::thread b([&] { RunLock(sameFiles, second, environment); });
  std::thread c([&] { RunLock(other, third, environment); });
  a.join();
  b.join();
  c.join();

  for (std::size_t i = 0; i < shared.size(); ++i) {
    const std::string original = "shared " + std::to_string(i);
    const std::string page = ReadFile(shared[i]);
    auto shown = OpenLockedPage(page, "alice", "pw");
    if (!shown) shown = OpenLockedPage(page, "carol", "pw-c");
    EXPECT_EQ(shown, original) << shared[i];
    EXPECT_EQ(ReadFile(shared[i] + ".bak"), original);
    // Locked by exactly one of the two runs; the other saw our page.
    ASSERT_TRUE(first.ReportOf(shared[i]) && second.ReportOf(shared[i]));
    const FileOutcome one = first.ReportOf(shared[i])->outcome, two = second.ReportOf(shared[i])->outcome;
    EXPECT_TRUE((one == FileOutcome::kLocked && two == FileOutcome::kAlreadyProtected) ||
                (one == FileOutcome::kAlreadyProtected && two == FileOutcome::kLocked))
        << shared[i] << ": " << OutcomeText(one, first.ReportOf(shared[i])->reason) << " / "
        << OutcomeText(two, second.ReportOf(shared[i])->reason);
  }
  for (const std::string& path : own) EXPECT_EQ(OpenLockedPage(ReadFile(path), "bob", "pw-b"), "own");
  EXPECT_EQ(third.messages.at(0), "Lock File(s) successfully!");
}

}  // namespace
}  // namespace quorvel

// Permissions and file owners. Root may write to any file, which would hide
// what a read-only file or folder does, so those runs happen in a child
// process that has given up root and tells the parent what it reported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "engine/lock_run.h"
#include "engine/unlock_run.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace quorvel {
namespace {

using testing::Exists;
using testing::OpenLockedPage;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;
using testing::RunUnprivilegedForText;

// "<path below folder>: <outcome>\n" per reported file, then the first line
// of the closing message.
std::string Describe(const RecordingHost& host, const std::string& folder) {
  std::string text;
  // Each report's path loses as many leading characters as the folder has, so a report for
  // <folder>writable.htm reads writable.htm; this holds only while every reported path starts with
  // the folder.
  for (const FileReport& report : host.reports)
    text += report.path.substr(folder.size()) + ": " + OutcomeText(report.outcome, report.reason) + "\n";
  // Only the first message counts, cut at its first line break; when there is none, find gives
  // npos and substr keeps the whole message.
  if (!host.messages.empty()) text += "message: " + host.messages[0].substr(0, host.messages[0].find('\n')) + "\n";
  return text;
}

// Sets up a project with one user, alice, and the default template copied into a templates folder
// inside the temporary folder.
class FileOwnershipTest : public ::testing::Test {
 protected:
  // The temporary folder is opened to all (0777) so the child process, no longer root, may still
  // create pages and backups there, and the template lies in a 0755 folder it can read.
  FileOwnershipTest() {
    ::chmod(dir.path().c_str(), 0777);
    ::mkdir(dir.File("templates").c_str(), 0755);
    WriteFile(dir.File("templates/default.htm"), ReadFile(testing::TestTemplatesFolder() + "default.htm"));
    project.users = {{"alice", "pw", "", ""}};
    project.options.templateName = "default.htm";
    project.options.strongFormat = false;  // compatible pages
    environment.templatePath = dir.File("templates/default.htm");
  }

  // Adds the file to the project through the shared helper, then sets its mode, so a test can make
  // files the child may read but not write (0644) or may not read at all (0600).
  std::string AddFile(const std::string& name, const std::string& content, mode_t mode) {
    std::string path = testing::AddProjectFile(project, dir, name, content);
    ::chmod(path.c_str(), mode);
    return path;
  }

  TempDir dir;
  CProjectData project;
  LockEnvironment environment;
};

// Of the five files only writable.htm, mode 0666 in a writable folder, can be locked by the
// unprivileged child; the others fail for their own mode or their folder's, and none of them gets
// a backup.
TEST_F(FileOwnershipTest, FilesWeMayNotChangeAreReportedAndLeftAlone) {
  ASSERT_EQ(::mkdir(dir.File("closed").c_str(), 0777), 0);
  std::string writable = AddFile("writable.htm", "open to all", 0666);
  std::string readOnly = AddFile("readonly.htm", "hands off", 0644);
  std::string unreadable = AddFile("unreadable.htm", "private", 0600);
  std::string inClosedFolder = AddFile("closed/page.htm", "in a closed folder", 0666);
  std::string textInClosedFolder = AddFile("closed/notes.txt", "text", 0666);
  // The folder is closed only after its files are added, since they have to be created in it; 0555
  // lets the child list and read it but not create entries.
  ASSERT_EQ(::chmod(dir.File("closed").c_str(), 0555), 0);

  std::optional<std::string> lockReport = RunUnprivilegedForText([&] {
    RecordingHost host;
    RunLock(project, host, environment);
    return Describe(host, dir.path());
  });
  // RunUnprivilegedForText gives back no text when root cannot be given up, and the test is then
  // skipped rather than failed.
  if (!lockReport) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(*lockReport,
            "writable.htm: locked\n"
            "readonly.htm: failed: the file is read-only\n"
            "unreadable.htm: failed: cannot open the file (Permission denied)\n"
            "closed/page.htm: failed: cannot create the page in the folder (Permission denied)\n"
            "closed/notes.txt: failed: cannot create the page in the folder (Permission denied)\n"
            "message: 4 of 5 file(s) were not locked:\n");
  EXPECT_EQ(OpenLockedPage(ReadFile(writable), "alice", "pw"), "open to all");
  EXPECT_EQ(ReadFile(writable + ".bak"), "open to all");
  EXPECT_EQ(ReadFile(readOnly), "hands off");
  EXPECT_EQ(ReadFile(unreadable), "private");
  EXPECT_EQ(ReadFile(inClosedFolder), "in a closed folder");
  for (const std::string& path : {readOnly, unreadable, inClosedFolder, textInClosedFolder})
    EXPECT_FALSE(Exists(path + ".bak")) << path;
  // The text file would have become notes.txt.htm; the closed folder kept that page from being
  // created as well.
  EXPECT_FALSE(Exists(textInClosedFolder + ".htm"));
}

// Three pages are locked with full rights, then one is made read-only and another's folder closed,
// so the unprivileged unlock can restore only free.htm.
TEST_F(FileOwnershipTest, PagesWeMayNotReplaceStayLocked) {
  ASSERT_EQ(::mkdir(dir.File("closed").c_str(), 0777), 0);
  std::string readOnly = AddFile("readonly.htm", "page a", 0666);
  std::string inClosedFolder = AddFile("closed/page.htm", "page b", 0666);
  std::string free = AddFile("free.htm", "page c", 0666);
  RecordingHost lockHost;
  ASSERT_EQ(RunLock(project, lockHost, environment), RunOutcome::kCompleted);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.File("closed").c_str(), 0555), 0);
  // The locked bytes are kept so the test can show that both failed unlocks left their pages
  // unchanged.
  const std::string lockedA = ReadFile(readOnly);
  const std::string lockedB = ReadFile(inClosedFolder);

  std::optional<std::string> unlockReport = RunUnprivilegedForText([&] {
    RecordingHost host;
    RunUnlock(project, host);
    return Describe(host, dir.path());
  });
  if (!unlockReport) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(*unlockReport,
            "readonly.htm: failed: the file is read-only\n"
            "closed/page.htm: failed: cannot put the backup in place (Permission denied)\n"
            "free.htm: restored\n"
            "message: 2 of 3 file(s) were not unlocked:\n");
  EXPECT_EQ(ReadFile(readOnly), lockedA);
  EXPECT_EQ(ReadFile(inClosedFolder), lockedB);
  EXPECT_TRUE(Exists(readOnly + ".bak"));
  EXPECT_TRUE(Exists(inClosedFolder + ".bak"));
  EXPECT_EQ(ReadFile(free), "page c");
}

// A page locked by root over a file owned by uid 1234 and gid 5678 must keep that owner and group;
// elsewhere the test is skipped, since only root may give a file to another owner.
TEST_F(FileOwnershipTest, PageKeepsTheOwnerOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another owner";
  std::string path = AddFile("page.htm", "someone else's page", 0644);
  ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
  RecordingHost host;
  ASSERT_EQ(RunLock(project, host, environment), RunOutcome::kCompleted);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(OpenLockedPage(ReadFile(path), "alice", "pw"), "someone else's page");
}

}  // namespace
}  // namespace quorvel

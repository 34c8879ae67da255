// Lock runs over awkward input: zero bytes inside pages and text files on
// every path a file's bytes take to the page, accounts nobody could log in
// with (refused before any file is touched), and a file that needs more
// memory than there is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "engine/lock_run.h"
#include "engine/text_page.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "tests/support/faulty_file_env.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using testing::Exists;
using testing::OpenLockedPage;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;

class LockRunInputTest : public ::testing::Test {
 protected:
  LockRunInputTest() {
    project.users = {{"alice", "pw", "", ""}};
    project.options.templateName = "default.htm";
    project.options.strongFormat = false;  // compatible pages
    project.options.singleTemplateName = "default.htm";
    environment.templatePath = testing::TestTemplatePath();
  }

  std::string AddFile(const std::string& name, const std::string& content) {
    return testing::AddProjectFile(project, dir, name, content);
  }

  TempDir dir;
  CProjectData project;
  RecordingHost host;
  LockEnvironment environment;
};

// All of a literal's bytes, zero bytes included.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Without backups the page is the only copy left: no byte after a zero byte
// may be lost, whether the file is a page or a text file and whether or not
// it is rewritten in character references.
TEST_F(LockRunInputTest, ZeroBytesAreKeptOnEveryPath) {
  struct Case {
    const char* name;
    bool doubleByte;
    std::string content;
    std::string shown;  // what the page opens to (inside <pre> for a text file)
  } cases[] = {
      {"plain.htm", false, Bytes("<p>a\0b</p>\0\0tail"), Bytes("<p>a\0b</p>\0\0tail")},
      {"refs.htm", true, Bytes("<p>caf\xC3\xA9\0\xE4\xBD\xA0</p>"), Bytes("<p>caf&#233;\0&#20320;</p>")},
      {"gbk.htm", true, Bytes("<meta charset=\"gb2312\"><p>\xC4\xE3\0\xBA\xC3</p>"),
       Bytes("<meta charset=\"gb2312\"><p>&#20320;\0&#22909;</p>")},
      {"sjis.htm", true, Bytes("<meta charset=\"Shift_JIS\">\x93\xfa\0\x96\x7b"),
       Bytes("<meta charset=\"Shift_JIS\">&#26085;\0&#26412;")},
      {"plain.txt", false, Bytes("one\0two"), Bytes("one\0two")},
      {"refs.txt", true, Bytes("caf\xC3\xA9\0end"), Bytes("caf&#233;\0end")},
  };
  project.options.backupFiles = false;
  for (const Case& c : cases) {
    CProjectData one = project;
    one.files.clear();
    one.options.doubleByte = c.doubleByte;
    const std::string path = testing::AddProjectFile(one, dir, c.name, c.content);
    RecordingHost recorder;
    ASSERT_EQ(RunLock(one, recorder, environment), RunOutcome::kCompleted) << c.name;
    const bool textFile = IsTextFilePath(path);
    auto shown = OpenLockedPage(ReadFile(textFile ? path + ".htm" : path), "alice", "pw");
    ASSERT_TRUE(shown) << c.name;
    if (textFile) {
      EXPECT_NE(shown->find("<pre>" + c.shown + "</pre>"), std::string::npos)
          << c.name << ": " << ::testing::PrintToString(*shown);
    } else {
      EXPECT_EQ(*shown, c.shown) << c.name;
    }
  }
}

// A login that no one can make, or that anyone can, refuses the whole run
// before any file is read, and the message names the account.
TEST_F(LockRunInputTest, AccountsNobodyCouldUseRefuseTheRunNamingThem) {
  struct Case {
    const char* name;
    bool single;
    std::string singlePassword;
    std::vector<UserItem> users;
    std::string message;
  } cases[] = {
      {"empty password", false, "", {{"alice", "pw", "", ""}, {"nopw", "", "", ""}},
       "The password of user \"nopw\" is empty!"},
      {"tab in a user ID", false, "", {{"al\tice", "pw", "", ""}},
       "The user ID of user \"al\\tice\" holds a line break or another control character!"},
      {"DEL in a password", false, "", {{"alice", "p\x7Fw", "", ""}},
       "The password of user \"alice\" holds a line break or another control character!"},
      {"line break in the shared password", true, "shared\n", {},
       "The password holds a line break or another control character!"},
  };
  const std::string path = AddFile("page.htm", "<p>page</p>");
  for (const Case& c : cases) {
    project.singlePasswordMode = c.single;
    project.singlePassword = c.singlePassword;
    project.users = c.users;
    RecordingHost recorder;
    EXPECT_EQ(RunLock(project, recorder, environment), RunOutcome::kRefused) << c.name;
    EXPECT_EQ(recorder.messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_TRUE(recorder.reports.empty()) << c.name;
    EXPECT_EQ(ReadFile(path), "<p>page</p>") << c.name;
    EXPECT_FALSE(Exists(path + ".bak")) << c.name;
  }
  // A password with characters beyond ASCII is no control character.
  project.singlePasswordMode = false;
  project.users = {{"caf\xC3\xA9", "\xC3\xA9t\xC3\xA9", "", ""}};
  ASSERT_EQ(RunLock(project, host, environment), RunOutcome::kCompleted);
  EXPECT_EQ(OpenLockedPage(ReadFile(path), "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9"), "<p>page</p>");
}

// Memory that runs out while one file is being locked fails that file
// alone: it stays as it was, nothing it staged is left behind, and the run
// goes on with the next file.
TEST_F(LockRunInputTest, RunningOutOfMemoryFailsThatFileAlone) {
  AddFile("a.htm", "<p>a</p>");
  const std::string text = AddFile("b.txt", "text b");
  AddFile("c.htm", "<p>c</p>");
  testing::FaultyFileEnv env;
  env.skipDiskFlushes = true;
  environment.files = &env;

  // (named, not numbered: files are read on several threads at once)
  env.FailOn("ReadAt " + text, testing::FaultyFileEnv::Mode::kOutOfMemory);
  RecordingHost recorder;
  ASSERT_EQ(RunLock(project, recorder, environment), RunOutcome::kIncomplete);
  ASSERT_EQ(recorder.reports.size(), 3u);
  EXPECT_EQ(recorder.reports[0].outcome, FileOutcome::kLocked);
  EXPECT_EQ(recorder.reports[1].outcome, FileOutcome::kFailed);
  EXPECT_EQ(recorder.reports[1].reason, "there is not enough memory to lock it");
  EXPECT_EQ(recorder.reports[2].outcome, FileOutcome::kLocked);
  EXPECT_EQ(ReadFile(text), "text b");
  EXPECT_FALSE(Exists(text + ".htm"));
  EXPECT_FALSE(Exists(text + ".bak"));
  for (const platform::FileInfo& entry : platform::ListFolder(dir.path()))
    EXPECT_FALSE(platform::IsStagingFileName(entry.name)) << entry.name;
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("c.htm")), "alice", "pw"), "<p>c</p>");
}

}  // namespace
}  // namespace quorvel

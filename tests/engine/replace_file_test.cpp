/*
 * Tests ReplaceFile, which puts new content at a path by way of a staging file beside it. The
 * tests cover the mode bits it leaves, the status text when a step fails, and that a fault at any
 * file call leaves either the old or the new content whole. A FaultyFileEnv first records the
 * calls of a clean replace, so that a later replace can be failed at the exact call of a chosen
 * step.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "tests/support/faulty_file_env.h"
#include "tests/support/replace_faults.h"
#include "tests/support/temp_dir.h"

namespace quorvel::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Returns the permission bits, including the setuid, setgid and sticky bits; a failed stat is
// recorded as a test failure and yields 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ReplaceFile, ChoosesTheBitsAsAskedAndLeavesOneFile) {
  struct Case {
    bool existing;
    mode_t before;
    ReplaceMode how;
    mode_t after;
  } cases[] = {
      {true, 0604, ReplaceMode::kKeepExisting, 0604},
      {false, 0, ReplaceMode::kKeepExisting, 0640},
      // A file of secrets is its owner's alone, also where others could
      // read the file it replaces.
      {true, 0666, ReplaceMode::kAlwaysThis, 0600},
      {false, 0, ReplaceMode::kAlwaysThis, 0600},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File("f");
    if (c.existing) {
      WriteFile(path, "old content that is longer");
      ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    }
    // A new file under kKeepExisting takes the mode passed, 0640 here. kAlwaysThis gives 0600 even
    // over an existing 0666 file.
    const mode_t mode = c.how == ReplaceMode::kAlwaysThis ? 0600 : 0640;
    ASSERT_TRUE(ReplaceFile(DefaultFileEnv(), path, "new", mode, c.how).ok());
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ModeOf(path), c.after) << c.existing << " " << c.before;
    // A single entry shows that no staging file was left beside the target.
    EXPECT_EQ(ListFolder(dir.path()).size(), 1u);
  }
}

TEST(ReplaceFile, WhatCannotBeReplacedIsLeftAloneAndReported) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  // The failure names the step and the file as well as the system's reason.
  Status status = ReplaceFile(DefaultFileEnv(), dir.File("folder"), "x", 0600, ReplaceMode::kKeepExisting);
  EXPECT_EQ(status.code(), EISDIR);
  EXPECT_EQ(status.Text(), "cannot replace " + dir.File("folder") + ": Is a directory");
  // A missing parent folder is reported as a failure to create the staging file beside the path.
  status = ReplaceFile(DefaultFileEnv(), dir.File("missing/f"), "x", 0600, ReplaceMode::kKeepExisting);
  EXPECT_EQ(status.code(), ENOENT);
  EXPECT_EQ(status.Text(), "cannot create a new file beside " + dir.File("missing/f") + ": No such file or directory");
  // Neither failure leaves a staging file, either in the temp folder or inside the directory.
  EXPECT_EQ(ListFolder(dir.path()).size(), 1u);
  EXPECT_TRUE(ListFolder(dir.File("folder")).empty());
}

TEST(ReplaceFile, AFailedStepIsNamed) {
  TempDir dir;
  const std::string path = dir.File("f");
  WriteFile(path, "old");
  struct Case {
    const char* call;
    std::string text;
  } cases[] = {
      {"Append ", "cannot write " + path + ": No space left on device"},
      {"Sync ", "cannot flush " + path + " to disk: No space left on device"},
      {"Rename ", "cannot put the new " + path + " in place: No space left on device"},
  };
  for (const Case& c : cases) {
    testing::FaultyFileEnv env;
    // A clean replace logs its calls. The 0-based index of the first call whose log entry starts
    // with the step's name, plus one, is the 1-based call at which the second replace fails with
    // ENOSPC.
    ASSERT_TRUE(ReplaceFile(env, path, "new", 0600, ReplaceMode::kKeepExisting).ok());
    std::size_t at = 0;
    const std::vector<std::string> calls = env.log();
    while (at < calls.size() && calls[at].rfind(c.call, 0) != 0) ++at;
    ASSERT_LT(at, calls.size()) << c.call;
    testing::FaultyFileEnv failing;
    failing.FailAt(at + 1, testing::FaultyFileEnv::Mode::kFail, ENOSPC);
    EXPECT_EQ(ReplaceFile(failing, path, "newer", 0600, ReplaceMode::kKeepExisting).Text(), c.text);
    // After a failed step the file still holds what the last successful replace wrote.
    EXPECT_EQ(ReadFile(path), "new");
  }
}

TEST(ReplaceFile, EveryFaultLeavesTheOldFileOrTheNewOneWhole) {
  TempDir dir;
  const std::string path = dir.File("f");
  WriteFile(path, "the old content");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  testing::ExpectEveryFaultKeepsAWholeFile(path, [&](FileEnv& env) {
    return ReplaceFile(env, path, "new", 0600, ReplaceMode::kKeepExisting).ok();
  });
}

}  // namespace
}  // namespace quorvel::platform

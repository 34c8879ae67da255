#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "tests/support/replace_faults.h"
#include "tests/support/temp_dir.h"

namespace quorvel::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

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
    const mode_t mode = c.how == ReplaceMode::kAlwaysThis ? 0600 : 0640;
    ASSERT_TRUE(ReplaceFile(DefaultFileEnv(), path, "new", mode, c.how).ok());
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ModeOf(path), c.after) << c.existing << " " << c.before;
    EXPECT_EQ(ListFolder(dir.path()).size(), 1u);
  }
}

TEST(ReplaceFile, WhatCannotBeReplacedIsLeftAloneAndReported) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  Status status = ReplaceFile(DefaultFileEnv(), dir.File("folder"), "x", 0600, ReplaceMode::kKeepExisting);
  EXPECT_EQ(status.code(), EISDIR);
  status = ReplaceFile(DefaultFileEnv(), dir.File("missing/f"), "x", 0600, ReplaceMode::kKeepExisting);
  EXPECT_EQ(status.code(), ENOENT);
  EXPECT_EQ(ListFolder(dir.path()).size(), 1u);
  EXPECT_TRUE(ListFolder(dir.File("folder")).empty());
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

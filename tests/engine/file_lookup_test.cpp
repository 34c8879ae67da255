/*
 * Checks that a FileLookup, asked for paths in an order that leaves and re-enters folders, answers
 * each exactly as a direct FindFile call does. Among the paths are a link to a file, a dangling
 * link, a folder with and without its trailing slash, a path through a file, an empty path and a
 * relative one.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace quorvel::platform {
namespace {

// Two answers match when both are empty, or when both hold a FileInfo with the same name, size and
// three kind flags; one empty and one filled never match.
bool SameAnswer(const std::optional<FileInfo>& a, const std::optional<FileInfo>& b) {
  if (!a || !b) return !a && !b;
  return a->name == b->name && a->size == b->size && a->isDirectory == b->isDirectory &&
         a->isRegular == b->isRegular && a->isSymlink == b->isSymlink;
}

TEST(FileLookupTest, AnswersAsFindFileDoesAcrossFolders) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  testing::WriteFile(dir.File("a.htm"), "12345");
  testing::WriteFile(dir.File("sub/b.htm"), std::string(3000, 'b'));
  std::filesystem::create_symlink(dir.File("sub/b.htm"), dir.File("link.htm"));
  std::filesystem::create_symlink(dir.File("nowhere.htm"), dir.File("dangling.htm"));

  // In an order that leaves and re-enters folders.
  const std::string paths[] = {
      dir.File("a.htm"),       dir.File("sub/b.htm"),   dir.File("a.htm"),      dir.File("missing.htm"),
      dir.File("sub"),         dir.File("link.htm"),    dir.File("dangling.htm"), dir.File("sub/"),
      dir.File("gone/x.htm"),  dir.File("sub/../a.htm"), "",                      "relative-missing.htm",
      dir.File("a.htm/x"),
  };
  FileLookup lookup;
  for (const std::string& path : paths) {
    EXPECT_TRUE(SameAnswer(lookup.Find(path), FindFile(path))) << path;
  }
  ASSERT_TRUE(lookup.Find(dir.File("sub/b.htm")));
  EXPECT_EQ(lookup.Find(dir.File("sub/b.htm"))->size, 3000u);
  std::optional<FileInfo> link = lookup.Find(dir.File("link.htm"));
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->isSymlink);
  // A link to a file counts as both a symlink and a regular file, and it carries the target's 3000
  // bytes as its size.
  EXPECT_TRUE(link->isRegular);
  EXPECT_EQ(link->size, 3000u);
}

}  // namespace
}  // namespace quorvel::platform

/*
 * Checks AddSelectedFiles, which appends chosen paths to a file list in the order given and
 * returns how many it added, and IsSelectableFileName, which decides which names may be chosen. A
 * name without a dot, or whose only dot comes first, is skipped, and a path already listed,
 * compared with its letter case, is not added again. A path that cannot be found is still added,
 * with an empty size. Here the four added are A.htm, b.b.htm, gone.htm and big.txt.
 */
#include "engine/file_selection.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(FileSelectionTest, AddsInOrderSkippingNamesWithoutADotAndPathsAlreadyListed) {
  TempDir dir;
  for (const char* name : {"a.htm", "A.htm", "b.b.htm", "README", ".htaccess", "big.txt"}) {
    WriteFile(dir.File(name), "x");
  }
  // big.txt is rewritten with 1024 bytes, which counts as 2 KB against 1 KB for the one-byte
  // files.
  WriteFile(dir.File("big.txt"), std::string(1024, 'x'));
  std::vector<FileItem> files = {{"a.htm", "1 KB", dir.File("a.htm")}};

  std::size_t added = AddSelectedFiles(files, {dir.File("a.htm"), dir.File("A.htm"), dir.File("README"),
                                               dir.File(".htaccess"), dir.File("b.b.htm"), dir.File("A.htm"),
                                               dir.File("gone.htm"), dir.File("big.txt")});
  EXPECT_EQ(added, 4u);
  EXPECT_EQ(files, (std::vector<FileItem>{
                       {"a.htm", "1 KB", dir.File("a.htm")},
                       {"A.htm", "1 KB", dir.File("A.htm")},  // letter case tells files apart here
                       {"b.b.htm", "1 KB", dir.File("b.b.htm")},
                       {"gone.htm", "", dir.File("gone.htm")},  // not found now: listed without a size
                       {"big.txt", "2 KB", dir.File("big.txt")},
                   }));
}

TEST(FileSelectionTest, SelectableNamesHaveADotThatIsNotFirst) {
  for (const char* name : {"a.htm", "a.b.htm", "a.", "x.txt"}) EXPECT_TRUE(IsSelectableFileName(name)) << name;
  for (const char* name : {"README", ".htaccess", ".a.htm", ""}) EXPECT_FALSE(IsSelectableFileName(name)) << name;
}

}  // namespace
}  // namespace quorvel

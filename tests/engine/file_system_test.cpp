/*
 * Checks that FindFile reports a file's name with its letter case kept, its size and whether it is
 * a folder, or nothing for a missing path. It also checks that SizeText counts started kilobytes:
 * 0 bytes read 0 KB, and any other size reads its whole kilobytes plus one, so 1024 bytes read 2
 * KB.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/project_data.h"
#include "tests/support/temp_dir.h"

namespace quorvel::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(FindFile, ReportsNameSizeAndFolders) {
  TempDir dir;
  WriteFile(dir.File("Page.HTM"), std::string(1500, 'x'));
  auto info = FindFile(dir.File("Page.HTM"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Page.HTM");
  EXPECT_EQ(info->size, 1500u);
  EXPECT_FALSE(info->isDirectory);
  EXPECT_FALSE(FindFile(dir.File("nothing")));
  EXPECT_TRUE(FindFile(dir.path())->isDirectory);
}

TEST(SizeText, CountsStartedKilobytes) {
  using quorvel::SizeText;
  EXPECT_EQ(SizeText(0), "0 KB");
  EXPECT_EQ(SizeText(1), "1 KB");
  EXPECT_EQ(SizeText(1023), "1 KB");
  EXPECT_EQ(SizeText(1024), "2 KB");
  EXPECT_EQ(SizeText(10 * 1024 * 1024), "10241 KB");
}

}  // namespace
}  // namespace quorvel::platform

/*
 * Scans a site folder with ScanFolder and checks the FolderScan it gives back: the pages listed as
 * FileItems, whether the folder could be read, and which subfolders could not. A folder's own
 * pages come first, then its subfolders' pages, each group in byte order, so B.HTML sorts before
 * a.html and .hidden before b-sub. Links to files and pipes with a page name are listed; folders,
 * dangling links and names that only look like pages are not.
 */
#include "engine/folder_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace quorvel {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Cuts the root prefix off each listed path, so the expected lists can be written relative to the
// temporary folder, as site/x.htm.
std::vector<std::string> Paths(const FolderScan& scan, const std::string& root) {
  std::vector<std::string> paths;
  for (const FileItem& file : scan.files) paths.push_back(file.path.substr(root.size()));
  return paths;
}

// A small site with what a real folder holds beside its pages.
class FolderScanTest : public ::testing::Test {
 protected:
  // Besides pages the site holds names that only look like pages (x.htm.bak, p.shtml, .htm), a
  // folder named dir.htm, a hidden folder, a link out of the site, a link from sub back up to site
  // that could loop, a dangling link and a pipe named pipe.htm.
  FolderScanTest() {
    namespace fs = std::filesystem;
    for (const char* folder : {"site/sub/deeper", "site/b-sub", "site/dir.htm", "site/.hidden"}) {
      fs::create_directories(dir.File(folder));
    }
    for (const char* page : {"site/x.htm", "site/B.HTML", "site/a.html", "site/sub/y.htm", "site/sub/deeper/z.HtM",
                             "site/b-sub/w.html", "site/dir.htm/inside.htm", "site/.hidden/h.htm", "site/.htm"}) {
      WriteFile(dir.File(page), "<p>page</p>");
    }
    for (const char* other : {"site/c.txt", "site/x.htm.bak", "site/p.shtml", "site/README"}) {
      WriteFile(dir.File(other), "not a page");
    }
    WriteFile(dir.File("elsewhere.htm"), std::string(2048, 'x'));
    fs::create_symlink(dir.File("elsewhere.htm"), dir.File("site/linked.htm"));
    fs::create_symlink(dir.File("site"), dir.File("site/sub/loop"));  // back up the tree
    fs::create_symlink(dir.File("nowhere.htm"), dir.File("site/dangling.htm"));
    ::mkfifo(dir.File("site/pipe.htm").c_str(), 0644);
  }

  TempDir dir;
};

TEST_F(FolderScanTest, PagesFirstThenSubFoldersEachInNameOrder) {
  FolderScan scan = ScanFolder(dir.File("site"), true);
  EXPECT_TRUE(scan.folderRead);
  EXPECT_TRUE(scan.unreadableFolders.empty());
  EXPECT_EQ(Paths(scan, dir.path()), (std::vector<std::string>{
                                         "site/B.HTML",
                                         "site/a.html",
                                         "site/linked.htm",
                                         "site/pipe.htm",
                                         "site/x.htm",
                                         "site/.hidden/h.htm",
                                         "site/b-sub/w.html",
                                         "site/dir.htm/inside.htm",
                                         "site/sub/y.htm",
                                         "site/sub/deeper/z.HtM",
                                     }));
}

TEST_F(FolderScanTest, WithoutSubFoldersOnlyTheFoldersOwnPages) {
  for (const std::string& folder : {dir.File("site"), dir.File("site/")}) {
    FolderScan scan = ScanFolder(folder, false);
    EXPECT_EQ(Paths(scan, dir.path()),
              (std::vector<std::string>{"site/B.HTML", "site/a.html", "site/linked.htm", "site/pipe.htm", "site/x.htm"}))
        << folder;
  }
}

TEST_F(FolderScanTest, RowsCarryNameAndSize) {
  FolderScan scan = ScanFolder(dir.File("site"), false);
  ASSERT_EQ(scan.files.size(), 5u);
  // The link has the size of elsewhere.htm, 2048 bytes, which reads 3 KB as started kilobytes.
  EXPECT_EQ(scan.files[2], (FileItem{"linked.htm", "3 KB", dir.File("site/linked.htm")}));
  EXPECT_EQ(scan.files[3], (FileItem{"pipe.htm", "", dir.File("site/pipe.htm")}));  // no size to tell
  EXPECT_EQ(scan.files[4], (FileItem{"x.htm", "1 KB", dir.File("site/x.htm")}));
}

TEST_F(FolderScanTest, AFolderThatCannotBeListedIsSaidSo) {
  // A file path fails like a missing path or an empty string, since it is not a folder that can be
  // listed.
  for (const std::string& folder : {dir.File("missing"), dir.File("site/x.htm"), std::string()}) {
    FolderScan scan = ScanFolder(folder, true);
    EXPECT_FALSE(scan.folderRead) << folder;
    EXPECT_TRUE(scan.files.empty()) << folder;
  }
}

TEST_F(FolderScanTest, UnreadableSubFolderIsNamedAndTheRestIsScanned) {
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_EQ(::chmod(dir.File("site/sub").c_str(), 0), 0);
  // With mode 0 on site/sub the unprivileged child cannot list it; the scan must name it and still
  // list the other eight pages, ending with dir.htm/inside.htm. The child returns 0 only when all
  // three checks hold, or kCannotDropRoot, on which the test skips.
  int result = testing::RunUnprivileged([&] {
    FolderScan scan = ScanFolder(dir.File("site"), true);
    const bool named = scan.unreadableFolders == std::vector<std::string>{dir.File("site/sub")};
    const bool restScanned = scan.files.size() == 8 && scan.files.back().path == dir.File("site/dir.htm/inside.htm");
    return scan.folderRead && named && restScanned ? 0 : 1;
  });
  ::chmod(dir.File("site/sub").c_str(), 0755);
  if (result == testing::kCannotDropRoot) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(result, 0);
}

TEST(PageFileNameTest, EndsInHtmOrHtmlInAnyCase) {
  // A name needs at least one byte before .htm or .html, so ..htm is a page and .htm is not, and
  // the ending must come last: a.htm.bak and a.htmx are not pages.
  for (const char* name : {"a.htm", "a.html", "A.HTM", "a.HtMl", "a.b.htm", "..htm"}) {
    EXPECT_TRUE(IsPageFileName(name)) << name;
  }
  for (const char* name : {".htm", ".html", "a.shtml", "a.htm.bak", "xhtm", "a.txt", "a.htmx", ""}) {
    EXPECT_FALSE(IsPageFileName(name)) << name;
  }
}

}  // namespace
}  // namespace quorvel

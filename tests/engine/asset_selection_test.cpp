// Which files of a locked folder are protected as assets: the glob rules
// of public patterns, and the selection over a small site.
#include "engine/asset_selection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace quorvel::asset {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(AssetSelectionTest, GlobRules) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      // A name alone matches in any folder, as a file or as a folder above it.
      {"robots.txt", "robots.txt", true},
      {"robots.txt", "docs/robots.txt", true},
      {"robots.txt", "robots.txt.bak", false},
      {"robots.txt", "Robots.txt", false},
      {"downloads", "downloads/a/b.zip", true},
      {"downloads", "my-downloads/b.zip", false},
      {"*.pdf", "papers/2024/x.pdf", true},
      {"*.pdf", "x.pdf.gz", false},
      {"*", "anything/at/all", true},
      {"?.png", "a.png", true},
      {"?.png", "ab.png", false},
      {"img[0-9].png", "img7.png", true},
      {"img[0-9].png", "imgx.png", false},
      {"img[!0-9].png", "imgx.png", true},
      {"img[!0-9].png", "img7.png", false},
      {"[ab]*.css", "b-theme.css", true},
      {"[ab]*.css", "c-theme.css", false},
      {"a[.css", "a[.css", true},
      {"\\*.css", "*.css", true},
      {"\\*.css", "x.css", false},
      // With a '/', from the locked folder down.
      {"img/*.png", "img/a.png", true},
      {"img/*.png", "site/img/a.png", false},
      {"img/*.png", "img/sub/a.png", false},
      {"/favicon.ico", "favicon.ico", true},
      {"/favicon.ico", "sub/favicon.ico", false},
      {".well-known/**", ".well-known/security.txt", true},
      {".well-known/**", ".well-known/acme/token", true},
      {".well-known/**", "x/.well-known/token", false},
      {"**/*.woff2", "fonts/a.woff2", true},
      {"**/*.woff2", "a.woff2", true},
      {"docs/**/index.json", "docs/index.json", true},
      {"docs/**/index.json", "docs/a/b/index.json", true},
      {"docs/**/index.json", "docs/a/b/index.js", false},
      {"public/", "public/a/b.png", true},
      {"public/", "public", true},
      {"public/", "x/public/a.png", false},
      {"_static/*", "_static/sub/file.js", true},  // the folder sub matches
      // Nothing matches nothing.
      {"", "a.png", false},
      {"/", "a.png", false},
      {"a.png", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlobMatches(c.pattern, c.path), c.matches) << c.pattern << " against " << c.path;
  }
}

// A small site: pages, assets, files kept public, a backup, a link, and a
// backup folder inside the tree.
class AssetSelectionSiteTest : public ::testing::Test {
 protected:
  AssetSelectionSiteTest() {
    namespace fs = std::filesystem;
    for (const char* folder : {"site/img", "site/_static/fonts", "site/.well-known", "site/backups", "site/dl"})
      fs::create_directories(dir.File(folder));
    for (const char* file :
         {"site/index.html", "site/guide.htm", "site/notes.txt", "site/robots.txt", "site/favicon.ico",
          "site/qv-asset-worker.js", "site/img/logo.png", "site/img/logo.png.bak", "site/img/old.png.bak",
          "site/_static/searchindex.js", "site/_static/fonts/a.woff2", "site/.well-known/security.txt",
          "site/backups/img/logo.png", "site/dl/manual.pdf", "site/sitemap.xml"}) {
      std::filesystem::create_directories(std::filesystem::path(dir.File(file)).parent_path());
      WriteFile(dir.File(file), "x");
    }
    fs::create_symlink(dir.File("site/img/logo.png"), dir.File("site/img/link.png"));
    fs::create_directory_symlink(dir.File("site/img"), dir.File("site/linked-folder"));
  }

  std::vector<std::string> Relative(const std::vector<std::string>& paths) const {
    std::vector<std::string> relative;
    for (const std::string& path : paths) relative.push_back(path.substr(dir.File("site/").size()));
    return relative;
  }

  TempDir dir;
};

TEST_F(AssetSelectionSiteTest, EveryFileThatIsNoPageAndNotKeptPublic) {
  AssetRules rules;
  rules.pagePaths = {dir.File("site/notes.txt")};
  rules.skippedFolders = {dir.File("site/backups")};
  const AssetSelection selection = SelectAssets(dir.File("site"), true, rules);
  EXPECT_TRUE(selection.folderRead);
  // A backup beside its file is not an asset; one whose file is gone is.
  EXPECT_EQ(Relative(selection.assets),
            (std::vector<std::string>{"sitemap.xml", "_static/searchindex.js", "_static/fonts/a.woff2",
                                      "dl/manual.pdf", "img/logo.png", "img/old.png.bak"}));
  EXPECT_EQ(Relative(selection.publicFiles),
            (std::vector<std::string>{"favicon.ico", "qv-asset-worker.js", "robots.txt", ".well-known/security.txt"}));
}

TEST_F(AssetSelectionSiteTest, UserPatternsKeepMorePublic) {
  AssetRules rules;
  rules.publicPatterns = {"*.pdf", "_static/fonts/"};
  const AssetSelection selection = SelectAssets(dir.File("site"), true, rules);
  const std::vector<std::string> assets = Relative(selection.assets);
  // notes.txt is no page of this run, so it is an asset.
  EXPECT_EQ(assets, (std::vector<std::string>{"notes.txt", "sitemap.xml", "_static/searchindex.js",
                                              "backups/img/logo.png", "img/logo.png", "img/old.png.bak"}));
  const std::vector<std::string> kept = Relative(selection.publicFiles);
  EXPECT_NE(std::find(kept.begin(), kept.end(), "dl/manual.pdf"), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), "_static/fonts/a.woff2"), kept.end());
}

TEST_F(AssetSelectionSiteTest, WithoutSubfoldersOnlyTheTopFolder) {
  const AssetSelection selection = SelectAssets(dir.File("site"), false, {});
  EXPECT_EQ(Relative(selection.assets), (std::vector<std::string>{"notes.txt", "sitemap.xml"}));
}

TEST(AssetSelectionMissingTest, AFolderThatCannotBeReadSelectsNothing) {
  TempDir dir;
  const AssetSelection selection = SelectAssets(dir.File("absent"), true, {});
  EXPECT_FALSE(selection.folderRead);
  EXPECT_TRUE(selection.assets.empty());
}

// A page reaches the worker script of the innermost locked folder that
// holds it, by a path relative to its own folder.
TEST(WorkerPathTest, FromThePageToItsRootsWorker) {
  struct Case {
    std::vector<std::string> roots;
    std::string page;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {{"/s"}, "/s/index.html", "qv-asset-worker.js"},
      {{"/s/"}, "/s/a/b/page.html", "../../qv-asset-worker.js"},
      {{"/s", "/s/a"}, "/s/a/b/page.html", "../qv-asset-worker.js"},
      {{"/s/a", "/s"}, "/s/a/b/page.html", "../qv-asset-worker.js"},
      {{"/s", "/s/a"}, "/s/c/page.html", "../qv-asset-worker.js"},
      {{"/s/./a/.."}, "/s/x//page.html", "../qv-asset-worker.js"},
      {{"/"}, "/top.html", "qv-asset-worker.js"},
      // Not under any root: a name that merely starts like one, or above.
      {{"/s"}, "/site/page.html", std::nullopt},
      {{"/s/a"}, "/s/page.html", std::nullopt},
      {{"/s"}, "/s", std::nullopt},
      {{}, "/s/page.html", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(WorkerPathFor(c.roots, c.page), c.path) << c.page;
  // Relative names are taken from the current folder, both alike.
  EXPECT_EQ(WorkerPathFor({"site"}, "site/docs/page.html"), "../qv-asset-worker.js");
}

}  // namespace
}  // namespace quorvel::asset

// Choosing the site of a lock run with assets: the folders it covers when
// only the pages are known, the public patterns as typed, and what stops a
// site from being locked.
#include "engine/site_selection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/asset_format.h"
#include "tests/support/temp_dir.h"

namespace quorvel::asset {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(SiteSelectionTest, RootsAreTheTopMostFoldersOfThePages) {
  struct Case {
    std::vector<std::string> pages;
    std::vector<std::string> roots;
  };
  const Case cases[] = {
      {{}, {}},
      {{"/s/index.html"}, {"/s"}},
      // A nested page's folder collapses into its ancestor, in any order.
      {{"/s/a/b/deep.html", "/s/index.html", "/s/a/page.htm"}, {"/s"}},
      // Siblings stay apart; a name that only starts like another is no child.
      {{"/s/a/x.html", "/s/b/y.html"}, {"/s/a", "/s/b"}},
      {{"/site/x.html", "/site-old/y.html", "/site.2/z.html"}, {"/site", "/site-old", "/site.2"}},
      {{"/site-old/y.html", "/site/deep/x.html", "/site/z.html"}, {"/site", "/site-old"}},
      // Paths are made absolute and normal before they are compared.
      {{"/s/./a/../x.html", "/s//b/y.html"}, {"/s"}},
      {{"/index.html", "/s/x.html"}, {"/"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SiteRootsOf(c.pages), c.roots) << ::testing::PrintToString(c.pages);
  }
}

TEST(SiteSelectionTest, RelativePagesGiveRootsUnderTheCurrentFolder) {
  const std::string here = std::filesystem::current_path().lexically_normal().string();
  EXPECT_EQ(SiteRootsOf({"site/a.html", "site/sub/b.html"}), std::vector<std::string>{here + "/site"});
}

TEST(SiteSelectionTest, RootAndHomeAreTooWide) {
  struct Case {
    const char* root;
    const char* home;
    bool tooWide;
  };
  const Case cases[] = {
      {"/", "/home/me", true},         {"/home/me", "/home/me", true}, {"/home/me/", "/home/me", true},
      {"/home/me/site", "/home/me", false}, {"/home", "/home/me", false}, {"/srv/www", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTooWideForSite(c.root, c.home), c.tooWide) << c.root << " " << c.home;
}

TEST(SiteSelectionTest, PublicPatternsSplitAtSpacesAndCommas) {
  EXPECT_EQ(SplitPublicPatterns("robots.txt, img/*.png  downloads/,,\t*.pdf\n"),
            (std::vector<std::string>{"robots.txt", "img/*.png", "downloads/", "*.pdf"}));
  EXPECT_TRUE(SplitPublicPatterns(" , ").empty());
}

class SiteChoiceTest : public ::testing::Test {
 protected:
  SiteChoiceTest() {
    std::filesystem::create_directories(dir_.File("site/img"));
    WriteFile(dir_.File("site/index.html"), "<p>hi</p>");
    WriteFile(dir_.File("site/img/logo.png"), "\x89PNG....");
    WriteFile(dir_.File("site/style.css"), "p{}");
    WriteFile(dir_.File("site/robots.txt"), "User-agent: *");
    rules_.pagePaths = {dir_.File("site/index.html")};
  }
  TempDir dir_;
  AssetRules rules_;
};

TEST_F(SiteChoiceTest, ChoosesTheAssetsOfTheFoldersWithAKeyOfItsOwn) {
  // A file among the folders is passed over; the same folder twice gives
  // its assets once.
  const SiteChoice first =
      ChooseSite({dir_.File("site/index.html"), dir_.File("site"), dir_.File("site")}, true, rules_);
  ASSERT_EQ(first.problem, SiteProblem::kNone);
  ASSERT_TRUE(first.site);
  EXPECT_EQ(first.site->assets, (std::vector<std::string>{dir_.File("site/style.css"), dir_.File("site/img/logo.png")}));
  EXPECT_EQ(first.site->publicFiles, std::vector<std::string>{dir_.File("site/robots.txt")});
  EXPECT_EQ(first.site->roots.front() + "/", dir_.File("site/"));
  const SiteChoice second = ChooseSite({dir_.File("site")}, true, rules_);
  ASSERT_TRUE(second.site);
  EXPECT_NE(first.site->siteKey, second.site->siteKey);
  EXPECT_NE(first.site->siteKey, strong::Key{});
  // Without sub-folders the image is left out.
  const SiteChoice flat = ChooseSite({dir_.File("site")}, false, rules_);
  ASSERT_TRUE(flat.site);
  EXPECT_EQ(flat.site->assets, std::vector<std::string>{dir_.File("site/style.css")});
}

TEST_F(SiteChoiceTest, RefusesWhatCannotBeLockedWhole) {
  EXPECT_EQ(ChooseSite({dir_.File("site/index.html"), dir_.File("missing")}, true, rules_).problem,
            SiteProblem::kNoFolder);

  // An asset an earlier run protected: its key is in that run's pages only.
  const std::string logo = dir_.File("site/img/logo.png");
  WriteFile(logo, Encode(strong::RandomKey(), "image/png", "\x89PNG...."));
  EXPECT_TRUE(IsProtectedAssetFile(logo));
  EXPECT_FALSE(IsProtectedAssetFile(dir_.File("site/style.css")));
  const SiteChoice again = ChooseSite({dir_.File("site")}, true, rules_);
  EXPECT_EQ(again.problem, SiteProblem::kProtectedAlready);
  EXPECT_EQ(again.path, logo);
  EXPECT_FALSE(again.site);
  const ProtectedAssets found = ProtectedAssetsUnder({dir_.File("site")}, true, rules_);
  EXPECT_EQ(found.problem, SiteProblem::kNone);
  EXPECT_EQ(found.paths, std::vector<std::string>{logo});
}

TEST_F(SiteChoiceTest, AnUnreadableSubFolderRefusesTheSite) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const std::string img = dir_.File("site/img");
  ASSERT_EQ(chmod(img.c_str(), 0), 0);
  const SiteChoice choice = ChooseSite({dir_.File("site")}, true, rules_);
  const ProtectedAssets found = ProtectedAssetsUnder({dir_.File("site")}, true, rules_);
  chmod(img.c_str(), 0700);
  EXPECT_EQ(choice.problem, SiteProblem::kFolderUnreadable);
  EXPECT_EQ(choice.path, img);
  EXPECT_FALSE(choice.site);
  EXPECT_EQ(found.problem, SiteProblem::kFolderUnreadable);
  EXPECT_TRUE(found.paths.empty());
}

}  // namespace
}  // namespace quorvel::asset

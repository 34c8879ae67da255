// quorvel-cli lock --assets: the files beside the pages of the folders
// locked are encrypted in place, but those kept public.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "engine/asset_format.h"
#include "engine/asset_selection.h"
#include "engine/strong_format.h"
#include "platform/file_system.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Exists;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;
using testing::WriteFile;

// These four strings are the originals that tests compare files against after a lock, unlock or
// recover. The explicit length of 8 copies exactly the eight leading bytes of the literal before
// "pixels" is appended.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kCss = "body { background: url(img/a.png); }\n";
const std::string kJson = "{\"words\": [\"lantern\"]}";
const std::string kPdf = "%PDF-1.4 a download";

// Each test gets a fresh temporary tree: a page under site/ whose img points at img/a.png, a
// stylesheet at the site root, a json file under data/, a pdf under downloads/, robots.txt, and an
// empty settings file beside site/.
class AssetCliTest : public ::testing::Test {
 protected:
  AssetCliTest() {
    // Parents come before children because mkdir creates one level only; "site" must exist before
    // "site/img" and the others.
    for (const char* folder : {"site", "site/img", "site/data", "site/downloads"})
      ::mkdir(dir.File(folder).c_str(), 0755);
    WriteFile(index, "<html><body><img src=\"img/a.png\"></body></html>");
    WriteFile(png, kPng);
    WriteFile(css, kCss);
    WriteFile(json, kJson);
    WriteFile(pdf, kPdf);
    WriteFile(robots, "User-agent: *\n");
    // Written empty; tests that need asset options rewrite it with an "[Option]" section before
    // creating a project from it.
    WriteFile(settings, "");
  }

  // extra is appended after "-u alice:pw", so callers put the folder or file path last. Element 4
  // is the templates folder, and some tests overwrite args[4] with their own folder, so reordering
  // this prefix breaks them.
  std::vector<std::string> LockArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"lock", "--settings", settings, "--templates-dir", testing::TestTemplatesFolder(),
                                     "--iterations", std::to_string(strong::kMinIterations), "-u", "alice:pw"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // The site key alice's login on the page at `path` reaches.
  static std::optional<strong::Key> SiteKeyOf(const std::string& path) {
    // Each step needs the one before: the table found in the page, alice's login into it, then the
    // site opened with that login's content key. Any step that fails yields nullopt, which callers
    // assert against.
    const std::string page = ReadFile(path);
    std::optional<strong::StrongTable> table = strong::FindStrongTable(page);
    if (!table) return std::nullopt;
    std::optional<strong::StrongLogin> login = strong::LogIn(*table, "alice", "pw");
    if (!login) return std::nullopt;
    std::optional<strong::SiteAccess> site = strong::OpenSite(*table, login->contentKey);
    if (!site) return std::nullopt;
    // An EXPECT here records a failure but still returns the key, so a wrong worker path fails the
    // test without hiding the asset checks that follow.
    EXPECT_EQ(site->workerPath, asset::kWorkerFileName);
    return site->siteKey;
  }

  // True only when the page still holds its "<img" tag, the png, css and json match their
  // originals byte for byte, and no png backup is left. It does not look at the pdf, robots.txt or
  // the worker script, so callers check those separately.
  bool Untouched() const {
    return ReadFile(index).find("<img") != std::string::npos && ReadFile(png) == kPng && ReadFile(css) == kCss &&
           ReadFile(json) == kJson && !Exists(png + ".bak");
  }

  // dir is declared first because members initialize in declaration order, and every path below is
  // built from dir.File.
  TempDir dir;
  // The settings file lies beside site/, not in it, so a run over site/ does not see it.
  const std::string settings = dir.File("option.ini");
  const std::string index = dir.File("site/index.html");
  const std::string png = dir.File("site/img/a.png");
  const std::string css = dir.File("site/style.css");
  const std::string json = dir.File("site/data/index.json");
  const std::string pdf = dir.File("site/downloads/guide.pdf");
  const std::string robots = dir.File("site/robots.txt");
};

TEST_F(AssetCliTest, LocksTheFolderAssetsButThoseKeptPublic) {
  const auto result = RunCli(LockArgs({"--assets", "--public", "downloads/**", "-r", dir.File("site")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Alice's login on the locked page yields the site key, which decodes every locked asset below.
  const std::optional<strong::Key> siteKey = SiteKeyOf(index);
  ASSERT_TRUE(siteKey);
  // Each locked asset must decode back to its original under the site key and leave a .bak holding
  // the original bytes.
  for (const auto& [path, original] : {std::pair(png, kPng), std::pair(css, kCss), std::pair(json, kJson)}) {
    EXPECT_EQ(asset::Decode(*siteKey, ReadFile(path)).content, original) << path;
    EXPECT_EQ(ReadFile(path + ".bak"), original) << path;
    // Each asset's row: its name, and its outcome.
    EXPECT_THAT(result.out, ::testing::ContainsRegex(platform::BaseName(path) + " .*locked")) << result.out;
  }
  // Kept public by the pattern and by default.
  EXPECT_EQ(ReadFile(pdf), kPdf);
  EXPECT_EQ(ReadFile(robots), "User-agent: *\n");
  // A public file gets no row at all, unlike the locked ones that appear with their outcome.
  EXPECT_THAT(result.out, Not(HasSubstr("guide.pdf")));
  EXPECT_TRUE(Exists(dir.File("site/qv-asset-worker.js")));
}

// Both refusals exit 1. The first, --assets with --no-strong, must change nothing and write no
// worker. The second comes from a site whose assets an earlier run protected.
TEST_F(AssetCliTest, RefusesAssetsWithoutStrongPagesOrOfAnEarlierRun) {
  auto result = RunCli(LockArgs({"--no-strong", "--assets", "-r", dir.File("site")}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("Protecting the site's assets needs pages in the strong format!"));
  EXPECT_TRUE(Untouched());
  EXPECT_FALSE(Exists(dir.File("site/qv-asset-worker.js")));

  // This first run succeeds, and lockedPng keeps the encrypted bytes so the refused rerun can be
  // shown to leave them alone.
  result = RunCli(LockArgs({"--assets", "-r", dir.File("site")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string lockedPng = ReadFile(png);
  // The new page gives the rerun something it could lock. The refusal still leaves the page
  // exactly as written, along with the encrypted png.
  WriteFile(dir.File("site/new.html"), "<p>new page</p>");
  result = RunCli(LockArgs({"--assets", "-r", dir.File("site")}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("is protected already, by an earlier lock run"));
  EXPECT_EQ(ReadFile(png), lockedPng);
  EXPECT_EQ(ReadFile(dir.File("site/new.html")), "<p>new page</p>");
}

// Each case must exit 2 and leave every file untouched. LockArgs adds -u, so only the flags under
// test differ. "--assets --no-assets" shows that the later flag wins, leaving --public without
// assets. "2X" and "-1" are refused, while "10" and "1M" are accepted in later tests.
TEST_F(AssetCliTest, UsageMistakesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  for (const Case& c : {Case{{"--public", "*.pdf", dir.File("site")}, "--public needs --assets"},
                        Case{{"--assets", index}, "--assets needs a folder PATH, whose other files it protects"},
                        Case{{"--assets", "--public", "", dir.File("site")}, "option --public needs a pattern"},
                        Case{{"--embed-limit", "2M", dir.File("site")}, "--embed-limit needs --assets"},
                        Case{{"--assets", "--no-assets", "--public", "*.pdf", dir.File("site")},
                             "--public needs --assets"},
                        Case{{"--assets", "--embed-limit", "2X", dir.File("site")}, "option --embed-limit needs a size"},
                        Case{{"--assets", "--embed-limit", "-1", dir.File("site")}, "option --embed-limit needs a size"}}) {
    const auto result = RunCli(LockArgs(c.args));
    // Usage mistakes exit 2; refusals found while running, as in the strong-format and home-folder
    // tests, exit 1.
    EXPECT_EQ(result.exitCode, 2) << c.said;
    EXPECT_THAT(result.err, HasSubstr(c.said));
    EXPECT_TRUE(Untouched()) << c.said;
  }
}

// lock --project does with the site's other files what the project says
// (as the window saved it, from its Options page), unless the command line
// says otherwise. The project holds the page only: its site is the page's
// folder with its sub-folders.
TEST(AssetProjectCliTest, ProjectsAssetChoicesApplyUnlessTheCommandLineOverrides) {
  struct Case {
    const char* name;
    std::string settings;  // option.ini the project is made from
    std::vector<std::string> createFlags;
    // This is what "project show" must print as on or off, which can differ from the settings when
    // create flags override them.
    bool projectAssets;  // what the project saved says
    std::vector<std::string> lockFlags;
    int exitCode;
    std::vector<std::string> locked;  // of img/a.png, data/index.json, downloads/guide.pdf
    const char* said;
  };
  const std::vector<std::string> kAll = {"img/a.png", "data/index.json", "downloads/guide.pdf"};
  const std::string kNeedsStrong = "Protecting the site's assets needs pages in the strong format!";
  const Case cases[] = {
      {"assets on", "Assets=1\n", {}, true, {}, 0, kAll, ""},
      {"public patterns kept", "Assets=1\nPublicFiles=downloads/**, *.json\n", {}, true, {}, 0, {"img/a.png"}, ""},
      {"assets off", "Assets=0\nPublicFiles=downloads/**\n", {}, false, {}, 0, {}, ""},
      {"--no-assets over the project", "Assets=1\n", {}, true, {"--no-assets"}, 0, {}, ""},
      {"--assets over the project", "", {}, false, {"--assets"}, 0, kAll, ""},
      {"--public replaces the project's patterns", "Assets=1\nPublicFiles=downloads/**\n", {}, true,
       {"--public", "data"}, 0, {"img/a.png", "downloads/guide.pdf"}, ""},
      {"created with --assets and --public", "", {"--assets", "--public", "data", "--public", "downloads/**"}, true,
       {}, 0, {"img/a.png"}, ""},
      {"created with --no-assets", "Assets=1\n", {"--no-assets"}, false, {}, 0, {}, ""},
      {"compatible pages", "Assets=1\n", {"--no-strong"}, true, {}, 1, {}, kNeedsStrong.c_str()},
      {"compatible pages, --assets", "", {"--no-strong"}, false, {"--assets"}, 1, {}, kNeedsStrong.c_str()},
      {"--public with a project without assets", "", {}, false, {"--public", "data"}, 2, {},
       "--public needs --assets: the project does not protect its assets"},
  };
  // Every case gets its own TempDir, so no project, worker or locked file carries over into the
  // next case.
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* folder : {"site", "site/img", "site/data", "site/downloads"})
      ::mkdir(dir.File(folder).c_str(), 0755);
    const std::string index = dir.File("site/index.html");
    // The page is a bare fragment whose exact text later tells whether the run locked it.
    WriteFile(index, "<p>index</p>");
    const std::map<std::string, std::string> originals = {
        {"img/a.png", kPng}, {"data/index.json", kJson}, {"downloads/guide.pdf", kPdf}};
    for (const auto& [name, content] : originals) WriteFile(dir.File("site/" + name), content);
    // The section header is prepended, so every case's keys land under [Option].
    WriteFile(dir.File("option.ini"), "[Option]\n" + c.settings);
    const std::string project = dir.File("site.qvp");
    // createFlags come after the credentials and before the page, which must stay the last
    // argument.
    std::vector<std::string> create = {"project",      "create", project, "--settings", dir.File("option.ini"),
                                       "--iterations", std::to_string(strong::kMinIterations),
                                       "-u",           "alice:pw"};
    create.insert(create.end(), c.createFlags.begin(), c.createFlags.end());
    create.push_back(index);
    auto result = RunCli(create);
    ASSERT_EQ(result.exitCode, 0) << c.name << result.err;
    result = RunCli({"project", "show", project});
    const std::string shown = std::string("Protect the site's other files: ") + (c.projectAssets ? "on" : "off");
    EXPECT_THAT(result.out, HasSubstr(shown)) << c.name;

    // No --settings or -u is given: a successful lock and the unlock that follows run on what
    // project create stored.
    std::vector<std::string> lock = {"lock", "--templates-dir", testing::TestTemplatesFolder(), "--project", project};
    lock.insert(lock.end(), c.lockFlags.begin(), c.lockFlags.end());
    result = RunCli(lock);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.err;
    // For cases whose said is "", HasSubstr("") always matches, so only the exit code is checked.
    EXPECT_THAT(result.err, HasSubstr(c.said)) << c.name;
    for (const auto& [name, content] : originals) {
      const bool locked = std::find(c.locked.begin(), c.locked.end(), name) != c.locked.end();
      const std::string now = ReadFile(dir.File("site/" + name));
      // Protection must match the expected list exactly, and every file left unprotected must be
      // byte-identical to its original.
      EXPECT_EQ(asset::IsProtectedAsset(now), locked) << c.name << ": " << name;
      if (!locked) {
        EXPECT_EQ(now, content) << c.name << ": " << name;
      }
    }
    // The worker script exists exactly when at least one asset was locked.
    EXPECT_EQ(Exists(dir.File("site/qv-asset-worker.js")), !c.locked.empty()) << c.name;
    // The page is locked exactly when the run went ahead.
    EXPECT_EQ(ReadFile(index) != "<p>index</p>", c.exitCode == 0) << c.name;

    // Unlocking the project puts back its pages and the assets under its
    // folders.
    if (c.exitCode != 0) continue;
    // Only runs that went ahead are unlocked, and every page and asset must come back to its
    // original bytes.
    result = RunCli({"unlock", "--project", project});
    EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.err;
    EXPECT_EQ(ReadFile(index), "<p>index</p>") << c.name;
    for (const auto& [name, content] : originals) EXPECT_EQ(ReadFile(dir.File("site/" + name)), content) << c.name;
  }
}

// A project whose pages lie in the home folder itself would take all of it
// in as its site: its lock refuses, and changes nothing.
TEST_F(AssetCliTest, ProjectSiteIsNeverTheHomeFolderWhole) {
  // Assets=1 makes the project protect the site's files, which is what the home-folder check
  // refuses.
  WriteFile(settings, "[Option]\nAssets=1\n");
  const std::string project = dir.File("site.qvp");
  // The project is created under the real HOME; only the lock run sees HOME moved to the page's
  // folder.
  auto result = RunCli({"project", "create", project, "--settings", settings, "--iterations",
                        std::to_string(strong::kMinIterations), "-u", "alice:pw", index});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The value is copied before setenv, since the pointer getenv returns may not stay valid once
  // the environment changes.
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  ::setenv("HOME", dir.File("site").c_str(), 1);
  result = RunCli({"lock", "--templates-dir", testing::TestTemplatesFolder(), "--project", project});
  // HOME is restored, or unset if it was unset, before any check, so a failing check cannot leave
  // later tests with the wrong home.
  if (home) {
    ::setenv("HOME", savedHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("take in all of " + dir.File("site")));
  EXPECT_TRUE(Untouched());
  EXPECT_FALSE(Exists(dir.File("site/qv-asset-worker.js")));
}

// project create refuses asset flags the project could not keep as given.
TEST_F(AssetCliTest, ProjectCreateRefusesAssetFlagsItCannotKeep) {
  // Each case exits 2 without writing the project file. As the PublicFiles values above show, a
  // saved list separates its patterns with commas and spaces, and patterns holding a comma or a
  // space are refused.
  struct Case {
    std::vector<std::string> flags;
    const char* said;
  };
  for (const Case& c : {Case{{"--public", "data"}, "--public needs --assets"},
                        Case{{"--no-assets", "--embed-limit", "1M"}, "--embed-limit needs --assets"},
                        Case{{"--assets", "--public", "a.pdf,b.pdf"}, "so it cannot keep 'a.pdf,b.pdf'"},
                        Case{{"--assets", "--public", "my file.pdf"}, "so it cannot keep 'my file.pdf'"}}) {
    std::vector<std::string> args = {"project", "create", dir.File("site.qvp"), "--settings", settings, "-u", "a:b"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(index);
    const auto result = RunCli(args);
    EXPECT_EQ(result.exitCode, 2) << c.said;
    EXPECT_THAT(result.err, HasSubstr(c.said));
    EXPECT_FALSE(Exists(dir.File("site.qvp"))) << c.said;
  }
}

// The embed limit a project keeps is each page's budget, unless
// --embed-limit gives another.
TEST_F(AssetCliTest, ProjectsEmbedLimitIsEachPagesBudget) {
  // The lock run reads both the page template, with an %assets slot appended, and the worker
  // script from --templates-dir, so both are placed in this folder.
  const std::string templates = dir.File("templates");
  ::mkdir(templates.c_str(), 0755);
  WriteFile(templates + "/default.htm", ReadFile(testing::TestTemplatePath()) +
                                            "<script type=\"text/plain\" id=\"qv-assets\">%assets</script>\n");
  WriteFile(templates + "/qv-asset-worker.js", ReadFile(testing::TestTemplatesFolder() + "qv-asset-worker.js"));
  // The project's EmbedLimit=10 is too small for the image. The plain lock must report it, while
  // --embed-limit 1M on the lock line overrides the project's limit.
  WriteFile(settings, "[Option]\nAssets=1\nEmbedLimit=10\n");
  const std::string project = dir.File("site.qvp");
  for (const auto& [lockFlags, fits] : {std::pair(std::vector<std::string>{}, false),
                                        std::pair(std::vector<std::string>{"--embed-limit", "1M"}, true)}) {
    auto result = RunCli({"project", "create", project, "--settings", settings, "--iterations",
                          std::to_string(strong::kMinIterations), "-u", "alice:pw", "--no-backup", index});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    WriteFile(index, "<html><body><img src=\"img/a.png\"></body></html>");
    // The earlier round's files are removed and only the png is rewritten, so each round starts
    // from the plain page and one plain image.
    for (const std::string& path : {png, css, json, pdf}) ::unlink((path).c_str());
    WriteFile(png, kPng);
    std::vector<std::string> lock = {"lock", "--templates-dir", templates, "--project", project};
    lock.insert(lock.end(), lockFlags.begin(), lockFlags.end());
    result = RunCli(lock);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(asset::IsProtectedAsset(ReadFile(png)));
    // A run fits exactly when no "did not fit" note appears on either stream.
    EXPECT_EQ((result.out + result.err).find("did not fit a page's budget") == std::string::npos, fits)
        << result.out << result.err;
    ::unlink(dir.File("site/qv-asset-worker.js").c_str());
  }
}

// The page's image is embedded in it, within the limit given: with too
// small a limit the run says the image did not fit.
TEST_F(AssetCliTest, EmbedLimitIsEachPagesBudget) {
  const std::string templates = dir.File("templates");
  ::mkdir(templates.c_str(), 0755);
  WriteFile(templates + "/default.htm", ReadFile(testing::TestTemplatePath()) +
                                            "<script type=\"text/plain\" id=\"qv-assets\">%assets</script>\n");
  WriteFile(templates + "/qv-asset-worker.js", ReadFile(testing::TestTemplatesFolder() + "qv-asset-worker.js"));
  std::vector<std::string> args = LockArgs({"--assets", "--embed-limit", "10", "-r", dir.File("site")});
  // Index 4 of LockArgs is the templates folder; it is swapped for the folder holding the %assets
  // template.
  args[4] = templates;
  const auto result = RunCli(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The count is one: the png the page's img refers to.
  EXPECT_THAT(result.out + result.err, HasSubstr("1 file(s) did not fit a page's budget"));
}

// The warning about a search index goes once the index is encrypted.
TEST_F(AssetCliTest, SearchIndexProtectedIsNoLongerNoted) {
  // The first run, without --assets, only warns that the search index is left readable.
  WriteFile(dir.File("site/searchindex.js"), "Search.setIndex({terms: {lantern: 1}})");
  auto result = RunCli(LockArgs({"--no-backup", "-r", dir.File("site")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("searchindex.js"));
  // The first run locked index.html; a fresh plain page gives the second run a page to lock.
  WriteFile(index, "<p>again</p>");
  result = RunCli(LockArgs({"--no-backup", "--assets", "-r", dir.File("site")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, Not(HasSubstr("searchindex.js")));
  EXPECT_TRUE(asset::IsProtectedAsset(ReadFile(dir.File("site/searchindex.js"))));
}

// unlock and recover of a folder put its assets back with its pages: from
// the backups, or without them with an account.
TEST_F(AssetCliTest, UnlockAndRecoverPutTheAssetsBack) {
  // unlock relies on the .bak files a default lock keeps. recover follows a --no-backup lock, so
  // it must put files back through alice's account.
  struct Case {
    const char* name;
    std::vector<std::string> lockFlags;
    std::vector<std::string> putBack;
  };
  const std::string site = dir.File("site");
  for (const Case& c : {Case{"unlock", {}, {"unlock", "--settings", settings, "-r", site}},
                        Case{"recover", {"--no-backup"}, {"recover", "-u", "alice:pw", "-r", site}}}) {
    std::vector<std::string> lockArgs = c.lockFlags;
    for (const std::string& arg : {std::string("--assets"), std::string("-r"), site}) lockArgs.push_back(arg);
    auto result = RunCli(LockArgs(lockArgs));
    ASSERT_EQ(result.exitCode, 0) << c.name << result.err;
    // The png must really have changed, or its restoration would prove nothing.
    ASSERT_NE(ReadFile(png), kPng) << c.name;
    result = RunCli(c.putBack);
    EXPECT_EQ(result.exitCode, 0) << c.name << result.err;
    EXPECT_THAT(result.out, HasSubstr(png + ": ")) << c.name;
    // Untouched also requires no a.png.bak, so after unlock the backup it restored from must be
    // gone as well.
    EXPECT_TRUE(Untouched()) << c.name;
    // No --public is given here, so the pdf was locked too and must be restored; Untouched does
    // not cover it.
    EXPECT_EQ(ReadFile(pdf), kPdf) << c.name;
  }
}

// The worker script the lock run wrote at the folder's root goes with the
// assets; one of the user's own in its place stays.
TEST_F(AssetCliTest, UnlockAndRecoverRemoveTheWorkerScriptTheyNoLongerNeed) {
  // Templates with the worker script the build ships.
  const std::string templates = dir.File("templates/");
  ::mkdir(templates.c_str(), 0755);
  ::mkdir((templates + "singlepassword").c_str(), 0755);
  for (const char* name : {"default.htm", "singlepassword/default.htm"})
    WriteFile(templates + name, ReadFile(testing::TestTemplatesFolder() + name));
  // The worker script copied into the templates folder is the one from the source tree, so the
  // lock run's copy can be compared against it.
  const std::string shipped = ReadFile(std::string(QUORVEL_SOURCE_DIR) + "/templates/qv-asset-worker.js");
  WriteFile(templates + "qv-asset-worker.js", shipped);
  const std::string worker = dir.File("site/qv-asset-worker.js");
  const std::string own = "self.addEventListener('fetch', () => {});\n";
  const std::string site = dir.File("site");
  struct Case {
    const char* name;
    std::vector<std::string> lockFlags;
    std::vector<std::string> putBack;
  };
  for (const Case& c : {Case{"unlock", {}, {"unlock", "--settings", settings, "-r", site}},
                        Case{"recover", {"--no-backup"}, {"recover", "-u", "alice:pw", "-r", site}}}) {
    // The first round leaves the lock run's own worker in place; the second overwrites it with
    // different content that the put-back run must keep.
    for (bool usersOwn : {false, true}) {
      std::vector<std::string> lockArgs = LockArgs(c.lockFlags);
      lockArgs[4] = templates;
      for (const std::string& arg : {std::string("--assets"), std::string("-r"), site}) lockArgs.push_back(arg);
      auto result = RunCli(lockArgs);
      ASSERT_EQ(result.exitCode, 0) << c.name << result.err;
      // The lock run writes the worker byte-identical to the template's copy.
      ASSERT_EQ(ReadFile(worker), shipped) << c.name;
      if (usersOwn) WriteFile(worker, own);
      result = RunCli(c.putBack);
      EXPECT_EQ(result.exitCode, 0) << c.name << result.err;
      EXPECT_TRUE(Untouched()) << c.name;
      if (usersOwn) {
        EXPECT_EQ(ReadFile(worker), own) << c.name;
      } else {
        // Only a worker still holding the shipped content is removed; the unlink below clears the
        // user's copy before the next round.
        EXPECT_FALSE(Exists(worker)) << c.name;
      }
      ::unlink(worker.c_str());
    }
  }
}

}  // namespace
}  // namespace quorvel

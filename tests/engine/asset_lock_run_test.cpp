// Lock runs that protect a site's assets beside its pages: each asset is
// encrypted in place under the run's site key, with a backup like a page,
// and reported with its own outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "engine/asset_format.h"
#include "engine/lock_run.h"
#include "engine/page_recovery.h"
#include "engine/page_staging.h"
#include "engine/recover_run.h"
#include "engine/unlock_run.h"
#include "engine/strong_format.h"
#include "tests/support/faulty_file_env.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Exists;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x07');
const std::string kCss = "body { background: url(img/a.png); }\n";

class AssetLockRunTest : public ::testing::Test {
 protected:
  AssetLockRunTest() {
    project.users = {{"alice", "pw-a", "", ""}};
    project.options.templateName = "default.htm";
    project.options.strongFormat = true;
    project.options.strongIterations = strong::kMinIterations;
    environment.templatePath = testing::TestTemplatePath();
    ::mkdir(dir.File("site").c_str(), 0755);
    ::mkdir(dir.File("site/img").c_str(), 0755);
    page = testing::AddProjectFile(project, dir, "site/index.html", "<p>home</p>");
    png = AddAsset("site/img/a.png", kPng);
    css = AddAsset("site/style.css", kCss);
    site.siteKey = strong::RandomKey();
    site.roots = {dir.File("site")};
    site.workerScript = testing::TestTemplatesFolder() + "qv-asset-worker.js";
  }

  std::string AddAsset(const std::string& name, const std::string& content) {
    const std::string path = dir.File(name);
    WriteFile(path, content);
    site.assets.push_back(path);
    return path;
  }

  RunOutcome Lock(RecordingHost& host) {
    environment.site = site;
    return RunLock(project, host, environment);
  }

  // The content of the protected asset at `path` under `key`.
  static std::optional<std::string> Opened(const std::string& path, const strong::Key& key,
                                           std::string* mediaType = nullptr) {
    asset::Decoded decoded = asset::Decode(key, ReadFile(path));
    if (mediaType) *mediaType = decoded.mediaType;
    return decoded.content;
  }

  TempDir dir;
  CProjectData project;
  LockEnvironment environment;
  asset::AssetSite site;
  std::string page, png, css;
};

TEST_F(AssetLockRunTest, AssetsAreEncryptedInPlaceWithBackupsAndOutcomes) {
  // A locked folder without a page of the run: no page registers a worker there.
  ::mkdir(dir.File("other").c_str(), 0755);
  site.roots.push_back(dir.File("other"));
  RecordingHost host;
  ASSERT_EQ(Lock(host), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kLocked, FileOutcome::kLocked, FileOutcome::kLocked));
  ASSERT_EQ(host.reports.size(), 3u);
  EXPECT_FALSE(host.reports[0].asset);
  EXPECT_TRUE(host.reports[1].asset);
  EXPECT_EQ(host.reports[1].index, 1u);
  EXPECT_EQ(host.reports[2].path, css);
  // An asset's row names it as it is: no ".htm" for a page beside it.
  ASSERT_EQ(project.lockedFiles.size(), 3u);
  EXPECT_EQ(project.lockedFiles[1].fileName, "a.png");
  EXPECT_EQ(project.lockedFiles[1].path, png);

  std::string mediaType;
  EXPECT_EQ(Opened(png, site.siteKey, &mediaType), kPng);
  EXPECT_EQ(mediaType, "image/png");
  EXPECT_EQ(Opened(css, site.siteKey, &mediaType), kCss);
  EXPECT_EQ(mediaType, "text/css");
  EXPECT_EQ(ReadFile(png).find("PNG"), std::string::npos);
  EXPECT_EQ(ReadFile(css).find("background"), std::string::npos);
  EXPECT_FALSE(Opened(png, strong::RandomKey()));
  EXPECT_EQ(ReadFile(png + ".bak"), kPng);
  EXPECT_EQ(ReadFile(css + ".bak"), kCss);
  // The worker the pages register is at the locked folder's root.
  EXPECT_EQ(ReadFile(dir.File("site/qv-asset-worker.js")),
            ReadFile(testing::TestTemplatesFolder() + "qv-asset-worker.js"));
  EXPECT_FALSE(Exists(dir.File("other/qv-asset-worker.js")));
}

TEST_F(AssetLockRunTest, BackupFolderKeepsTheAssetsOriginals) {
  environment.backups.folder = dir.File("backups");
  environment.backups.roots = {dir.File("site")};
  RecordingHost host;
  ASSERT_EQ(Lock(host), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_FALSE(Exists(png + ".bak"));
  EXPECT_EQ(ReadFile(environment.backups.PathFor(png)), kPng);
  EXPECT_EQ(ReadFile(environment.backups.PathFor(css)), kCss);
  EXPECT_EQ(Opened(png, site.siteKey), kPng);
}

// Locked again under the same site key, an asset is left as it is; under
// another key it is another run's, and neither written nor counted done.
TEST_F(AssetLockRunTest, AnAssetProtectedAlreadyIsLeftAlone) {
  RecordingHost first;
  ASSERT_EQ(Lock(first), RunOutcome::kCompleted);
  const std::string locked = ReadFile(png);

  RecordingHost again;
  project.files.clear();
  testing::AddProjectFile(project, dir, "site/other.html", "<p>other</p>");
  Lock(again);
  EXPECT_THAT(again.Outcomes(),
              ElementsAre(FileOutcome::kLocked, FileOutcome::kAlreadyProtected, FileOutcome::kAlreadyProtected));
  EXPECT_EQ(ReadFile(png), locked);
  EXPECT_THAT(again.ends.at(0).notes,
              Not(Contains(::testing::Field(&NoteReport::note, RunNote::kPagesWithoutSiteKey))));

  RecordingHost other;
  site.siteKey = strong::RandomKey();
  EXPECT_EQ(Lock(other), RunOutcome::kIncomplete);
  // Its pages, protected already, carry the earlier run's key: said once.
  EXPECT_THAT(other.ends.at(0).notes,
              Contains(::testing::Field(&NoteReport::note, RunNote::kPagesWithoutSiteKey)));
  ASSERT_EQ(other.reports.size(), 3u);
  EXPECT_EQ(other.reports[1].outcome, FileOutcome::kFailed);
  EXPECT_EQ(other.reports[1].reason, kAssetOfAnotherRun);
  EXPECT_EQ(ReadFile(png), locked);
  EXPECT_EQ(ReadFile(png + ".bak"), kPng);
}

TEST_F(AssetLockRunTest, AnEmptyAssetIsSkipped) {
  const std::string empty = AddAsset("site/empty.js", "");
  RecordingHost host;
  ASSERT_EQ(Lock(host), RunOutcome::kCompleted);
  EXPECT_EQ(host.ReportOf(empty)->outcome, FileOutcome::kSkipped);
  EXPECT_EQ(ReadFile(empty), "");
  EXPECT_FALSE(Exists(empty + ".bak"));
}

// Refused before any file is touched: assets with compatible pages, or
// without a worker script to put beside them.
TEST_F(AssetLockRunTest, RunsThatCannotReachTheirAssetsAreRefused) {
  struct Case {
    const char* name;
    bool strong;
    bool workerInTemplates;
    RunRefusal refusal;
  };
  for (const Case& c : {Case{"compatible pages", false, true, RunRefusal::kAssetsNeedStrong},
                        Case{"no worker script", true, false, RunRefusal::kAssetWorkerUnwritable}}) {
    project.options.strongFormat = c.strong;
    if (!c.workerInTemplates) site.workerScript = dir.File("missing/qv-asset-worker.js");
    RecordingHost host;
    EXPECT_EQ(Lock(host), RunOutcome::kRefused) << c.name;
    ASSERT_EQ(host.refusals.size(), 1u) << c.name;
    EXPECT_EQ(host.refusals[0].refusal, c.refusal) << c.name;
    EXPECT_TRUE(host.reports.empty()) << c.name;
    EXPECT_EQ(ReadFile(png), kPng) << c.name;
    EXPECT_EQ(ReadFile(page), "<p>home</p>") << c.name;
    EXPECT_FALSE(Exists(dir.File("site/qv-asset-worker.js"))) << c.name;
  }
}

// A search index the run encrypted gives nothing away: no warning about
// it. One it left readable is still named.
TEST_F(AssetLockRunTest, OnlySearchIndexesLeftReadableAreNoted) {
  const std::string sphinx = AddAsset("site/searchindex.js", "Search.setIndex({terms: {lantern: 1}})");
  ::mkdir(dir.File("site/_sources").c_str(), 0755);
  AddAsset("site/_sources/index.rst.txt", "home\n====\n");
  WriteFile(dir.File("site/search_index.json"), "{\"docs\": []}");
  site.publicFiles.push_back(dir.File("site/search_index.json"));
  RecordingHost host;
  ASSERT_EQ(Lock(host), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  std::vector<std::string> noted;
  for (const NoteReport& note : host.ends.at(0).notes)
    if (note.note == RunNote::kSearchIndex) noted.push_back(note.path);
  EXPECT_THAT(noted, ElementsAre(dir.File("site/search_index.json")));
  EXPECT_TRUE(Opened(sphinx, site.siteKey));
}

TEST_F(AssetLockRunTest, UnlockPutsEveryAssetBackByteForByte) {
  RecordingHost host;
  ASSERT_EQ(Lock(host), RunOutcome::kCompleted);
  CProjectData unlock = project;
  for (const std::string& path : site.assets) unlock.files.push_back(MakeFileItem(path));
  RecordingHost unlocked;
  ASSERT_EQ(RunUnlock(unlock, unlocked), RunOutcome::kCompleted) << ::testing::PrintToString(unlocked.messages);
  EXPECT_THAT(unlocked.Outcomes(), ::testing::Each(FileOutcome::kRestored));
  EXPECT_EQ(ReadFile(png), kPng);
  EXPECT_EQ(ReadFile(css), kCss);
  EXPECT_EQ(ReadFile(page), "<p>home</p>");
  EXPECT_FALSE(Exists(png + ".bak"));
}

// Without backups, one account's password brings the assets back through
// the site key its pages hold: whether the assets come before their pages
// (read, not yet changed) or after them (recovered already).
TEST_F(AssetLockRunTest, RecoverDecryptsAssetsWithAnAccount) {
  project.options.backupFiles = false;
  const std::string text = AddAsset("site/notes.txt", "plain notes\n");
  RecordingHost host;
  ASSERT_EQ(Lock(host), RunOutcome::kCompleted);
  ASSERT_FALSE(Exists(png + ".bak"));
  const std::vector<std::string> lockedFiles = {ReadFile(page), ReadFile(png), ReadFile(css), ReadFile(text)};
  for (bool assetsFirst : {true, false}) {
    WriteFile(page, lockedFiles[0]);
    WriteFile(png, lockedFiles[1]);
    WriteFile(css, lockedFiles[2]);
    WriteFile(text, lockedFiles[3]);
    std::vector<FileItem> files;
    for (const std::string& path : site.assets) files.push_back(MakeFileItem(path));
    files.insert(assetsFirst ? files.end() : files.begin(), MakeFileItem(page));
    RecordingHost recovered;
    ASSERT_EQ(RunRecover(files, {"alice", "pw-a"}, recovered), RunOutcome::kCompleted)
        << ::testing::PrintToString(recovered.messages);
    EXPECT_EQ(ReadFile(png), kPng) << assetsFirst;
    EXPECT_EQ(ReadFile(css), kCss) << assetsFirst;
    EXPECT_EQ(ReadFile(text), "plain notes\n") << assetsFirst;
    EXPECT_EQ(ReadFile(page), "<p>home</p>") << assetsFirst;
  }

  // A wrong password opens no page, so no asset either.
  WriteFile(page, lockedFiles[0]);
  WriteFile(png, lockedFiles[1]);
  RecordingHost refused;
  EXPECT_EQ(RunRecover({MakeFileItem(png), MakeFileItem(page)}, {"alice", "wrong"}, refused), RunOutcome::kIncomplete);
  EXPECT_EQ(refused.ReportOf(png)->outcome, FileOutcome::kFailed);
  EXPECT_EQ(ReadFile(png), lockedFiles[1]);
}

// A failed call or a crash at any file call of a run with assets leaves
// each asset its original or its whole encrypted file, and each backup a
// true copy; the next run finishes the work.
TEST_F(AssetLockRunTest, AFaultOrCrashAtAnyCallLeavesEachAssetWhole) {
  environment.threads = 1;
  const std::map<std::string, std::string> originals = {{page, "<p>home</p>"}, {png, kPng}, {css, kCss}};
  auto reset = [&] {
    std::filesystem::remove_all(dir.File("site"));
    ::mkdir(dir.File("site").c_str(), 0755);
    ::mkdir(dir.File("site/img").c_str(), 0755);
    for (const auto& [path, original] : originals) WriteFile(path, original);
  };
  auto expectWhole = [&](const std::string& context) {
    for (const auto& [path, original] : originals) {
      const std::string now = ReadFile(path);
      if (path == page)
        EXPECT_TRUE(now == original || RecoverPage(now, "alice", "pw-a").content == original) << context;
      else
        EXPECT_TRUE(now == original || Opened(path, site.siteKey) == original) << context << ": " << path;
      if (Exists(path + ".bak")) EXPECT_EQ(ReadFile(path + ".bak"), original) << context << ": " << path;
    }
  };
  std::size_t calls = 0;
  {
    testing::FaultyFileEnv counted;
    counted.skipDiskFlushes = true;
    environment.files = &counted;
    RecordingHost host;
    ASSERT_EQ(Lock(host), RunOutcome::kCompleted);
    calls = counted.calls();
  }
  ASSERT_GT(calls, 20u);
  for (std::size_t call = 1; call <= calls; ++call) {
    for (testing::FaultyFileEnv::Mode mode : {testing::FaultyFileEnv::Mode::kFail, testing::FaultyFileEnv::Mode::kCrash}) {
      reset();
      testing::FaultyFileEnv env;
      env.skipDiskFlushes = true;
      env.FailAt(call, mode);
      environment.files = &env;
      RecordingHost host;
      Lock(host);
      const std::string context = std::string(mode == testing::FaultyFileEnv::Mode::kCrash ? "crash" : "fault") +
                                  " at call " + std::to_string(call) + " (" + env.log().at(call - 1) + ")";
      expectWhole(context);
      for (const FileReport& report : host.reports)
        if (report.asset && report.outcome == FileOutcome::kLocked)
          EXPECT_EQ(Opened(report.path, site.siteKey), originals.at(report.path)) << context;

      environment.files = nullptr;
      RecordingHost again;
      EXPECT_EQ(Lock(again), RunOutcome::kCompleted) << context << ::testing::PrintToString(again.messages);
      expectWhole(context + ", then locked again");
      EXPECT_EQ(Opened(png, site.siteKey), kPng) << context;
      EXPECT_EQ(Opened(css, site.siteKey), kCss) << context;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace quorvel

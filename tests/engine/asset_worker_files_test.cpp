// The worker script a lock run with assets leaves at a folder's root goes
// away with the last protected asset an unlock or recover run puts back,
// and only when it is the script the lock run wrote.
#include "engine/asset_worker_files.h"

#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/asset_format.h"
#include "engine/asset_selection.h"
#include "engine/lock_run.h"
#include "engine/recover_run.h"
#include "engine/strong_format.h"
#include "engine/unlock_run.h"
#include "tests/support/faulty_file_env.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using testing::Exists;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

// The script the build puts beside the templates.
std::string ShippedWorker() { return std::string(QUORVEL_BUILT_TEMPLATES) + "qv-asset-worker.js"; }

TEST(AssetWorkerScriptTest, OnlyTheShippedScriptIsOurs) {
  const std::string shipped = ReadFile(ShippedWorker());
  ASSERT_FALSE(shipped.empty());
  EXPECT_TRUE(asset::IsOurWorkerScript(shipped));
  EXPECT_TRUE(asset::IsOurWorkerScript(shipped.substr(0, 200)));
  for (const std::string& other :
       {std::string("self.addEventListener('fetch', (event) => event.respondWith(fetch(event.request)));\n"),
        std::string("// The service worker of my site\n"), std::string(), shipped.substr(0, 30)})
    EXPECT_FALSE(asset::IsOurWorkerScript(other)) << other;
}

class AssetWorkerCleanupTest : public ::testing::Test {
 protected:
  AssetWorkerCleanupTest() {
    project.users = {{"alice", "pw-a", "", ""}};
    project.options.templateName = "default.htm";
    project.options.strongFormat = true;
    project.options.strongIterations = strong::kMinIterations;
    environment.templatePath = testing::TestTemplatePath();
    ::mkdir(dir.File("site").c_str(), 0755);
    ::mkdir(dir.File("site/img").c_str(), 0755);
    page = testing::AddProjectFile(project, dir, "site/index.html", "<p>home</p>");
    png = AddAsset("site/img/a.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x07'));
    css = AddAsset("site/style.css", "body { color: red; }\n");
    site.siteKey = strong::RandomKey();
    site.roots = {dir.File("site")};
    site.workerScript = ShippedWorker();
    worker = dir.File("site/qv-asset-worker.js");
  }

  std::string AddAsset(const std::string& name, const std::string& content) {
    const std::string path = dir.File(name);
    WriteFile(path, content);
    site.assets.push_back(path);
    return path;
  }

  void Lock() {
    environment.site = site;
    RecordingHost host;
    ASSERT_EQ(RunLock(project, host, environment), RunOutcome::kCompleted);
    ASSERT_TRUE(Exists(worker));
  }

  // The page, then the assets: what an unlock or recover of the folder takes.
  std::vector<FileItem> Everything() const {
    std::vector<FileItem> files = {MakeFileItem(page)};
    for (const std::string& path : site.assets) files.push_back(MakeFileItem(path));
    return files;
  }

  RunOutcome Unlock(const std::vector<FileItem>& files, platform::FileEnv& env = platform::DefaultFileEnv()) {
    CProjectData unlock;
    unlock.files = files;
    host = RecordingHost();
    return RunUnlockWith(unlock, host, env);
  }

  TempDir dir;
  CProjectData project;
  LockEnvironment environment;
  asset::AssetSite site;
  std::string page, png, css, worker;
  RecordingHost host;
};

TEST_F(AssetWorkerCleanupTest, UnlockRemovesTheScriptWithTheLastProtectedAsset) {
  Lock();
  // Assets still protected (the page alone, then one asset) keep it.
  ASSERT_EQ(Unlock({MakeFileItem(page)}), RunOutcome::kCompleted);
  EXPECT_TRUE(Exists(worker));
  ASSERT_EQ(Unlock({MakeFileItem(png)}), RunOutcome::kCompleted);
  EXPECT_TRUE(Exists(worker));
  ASSERT_EQ(Unlock({MakeFileItem(css)}), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_FALSE(Exists(worker));
  EXPECT_THAT(host.messages, ElementsAre("Unlock File(s) OK!"));
}

TEST_F(AssetWorkerCleanupTest, UnlockOfTheWholeFolderRemovesIt) {
  ::mkdir(dir.File("site/docs").c_str(), 0755);
  const std::string pdf = AddAsset("site/docs/guide.pdf", "%PDF-1.4\n" + std::string(2000, 'p'));
  Lock();
  ASSERT_EQ(Unlock(Everything()), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_FALSE(Exists(worker));
  EXPECT_EQ(ReadFile(pdf), "%PDF-1.4\n" + std::string(2000, 'p'));
}

// A protected asset in a sub-folder the run did not reach still needs it.
TEST_F(AssetWorkerCleanupTest, AProtectedAssetLeftAnywhereBelowKeepsIt) {
  Lock();
  ::mkdir(dir.File("site/more").c_str(), 0755);
  ::mkdir(dir.File("site/more/deep").c_str(), 0755);
  const std::string left = dir.File("site/more/deep/kept.png");
  WriteFile(left, ReadFile(png));
  ASSERT_EQ(Unlock(Everything()), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_TRUE(Exists(worker));
  EXPECT_TRUE(asset::IsProtectedAsset(ReadFile(left)));
}

// A file of the user's own in the script's place is never removed.
TEST_F(AssetWorkerCleanupTest, AScriptOfTheUsersOwnIsKept) {
  Lock();
  const std::string own = "self.addEventListener('fetch', () => {});\n";
  WriteFile(worker, own);
  ASSERT_EQ(Unlock(Everything()), RunOutcome::kCompleted);
  EXPECT_EQ(ReadFile(worker), own);
}

TEST_F(AssetWorkerCleanupTest, RecoverRemovesItToo) {
  project.options.backupFiles = false;
  Lock();
  host = RecordingHost();
  ASSERT_EQ(RunRecover(Everything(), {"alice", "pw-a"}, host), RunOutcome::kCompleted)
      << ::testing::PrintToString(host.messages);
  EXPECT_FALSE(Exists(worker));
  EXPECT_EQ(ReadFile(page), "<p>home</p>");
}

// A script that cannot be removed is said, and the run still counts every
// file it put back.
TEST_F(AssetWorkerCleanupTest, AScriptThatCannotBeRemovedIsNoted) {
  Lock();
  testing::FaultyFileEnv env;
  env.FailOn("Unlink " + worker, testing::FaultyFileEnv::Mode::kFail, EACCES);
  ASSERT_EQ(Unlock(Everything(), env), RunOutcome::kCompleted);
  EXPECT_TRUE(Exists(worker));
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_THAT(host.ends[0].notes,
              ElementsAre(AllOf(Field(&NoteReport::note, RunNote::kAssetWorkerLeft), Field(&NoteReport::path, worker))));
  EXPECT_THAT(host.messages, Contains(::testing::HasSubstr(worker + " serves no protected asset any more")));
}

}  // namespace
}  // namespace quorvel

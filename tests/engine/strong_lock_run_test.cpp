// Lock runs in the strong format: the pages they write, what they refuse,
// and how they sit among the other runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/lock_run.h"
#include "engine/page_recovery.h"
#include "engine/strong_format.h"
#include "engine/unlock_run.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Exists;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

class StrongLockRunTest : public ::testing::Test {
 protected:
  StrongLockRunTest() {
    project.users = {{"alice", "pw-a", "", ""}, {"b\xc3\xb6" "b", "p\xc3\xa4ss w\xc3\xb6rd", "", ""}};
    project.options.templateName = "default.htm";
    project.options.singleTemplateName = "default.htm";
    project.options.strongFormat = true;
    // The fewest iterations a run allows, to keep the tests quick.
    project.options.strongIterations = strong::kMinIterations;
    environment.templatePath = testing::TestTemplatePath();
  }

  std::string AddFile(const std::string& name, const std::string& content) {
    return testing::AddProjectFile(project, dir, name, content);
  }

  RunOutcome Lock() { return RunLock(project, host, environment); }

  void UseTemplate(const std::string& text) {
    ::mkdir(dir.File("tpl").c_str(), 0755);
    WriteFile(dir.File("tpl/t.htm"), text);
    environment.templatePath = dir.File("tpl/t.htm");
    project.options.templateName = "t.htm";
  }

  // What `page` gives back for an account, as a page's script would read it.
  static std::optional<std::string> Opened(const std::string& page, const UserItem& user) {
    RecoveredPage recovered = RecoverPage(page, user.userId, user.password);
    if (recovered.status != RecoveredPage::Status::kRecovered) return std::nullopt;
    EXPECT_EQ(recovered.format, PageFormat::kStrong);
    return recovered.content;
  }

  TempDir dir;
  CProjectData project;
  RecordingHost host;
  LockEnvironment environment;
};

TEST_F(StrongLockRunTest, PagesOpenForEachAccountOnly) {
  const std::string original = "<html><title>T</title><body>h\xc3\xa9llo</body></html>\n";
  const std::string path = AddFile("page.htm", original);
  ASSERT_EQ(Lock(), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kLocked));

  const std::string page = ReadFile(path);
  EXPECT_THAT(page, HasSubstr("var strong = \"true\";"));
  EXPECT_THAT(page, ::testing::Not(HasSubstr("new Array(")));
  std::optional<strong::StrongTable> table = strong::FindStrongTable(page);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->iterations, strong::kMinIterations);
  EXPECT_EQ(table->entries.size(), 2u);
  // Neither user ID nor password appears in the page.
  for (const UserItem& user : project.users) {
    EXPECT_THAT(page, ::testing::Not(HasSubstr("\"" + user.userId + "\"")));
    EXPECT_THAT(page, ::testing::Not(HasSubstr(user.password)));
    EXPECT_EQ(Opened(page, user), original) << user.userId;
  }
  EXPECT_FALSE(Opened(page, {"alice", "pw-b", "", ""}));
  EXPECT_FALSE(Opened(page, {"carol", "pw-a", "", ""}));
  EXPECT_EQ(ReadFile(path + ".bak"), original);
}

// In a run with assets every page under a locked folder carries the site
// key and the way from its own folder to that folder's worker script;
// a page outside every locked folder carries neither.
TEST_F(StrongLockRunTest, PagesUnderTheSiteReachItsKeyAndWorker) {
  for (const char* folder : {"site", "site/docs", "site/docs/deep", "elsewhere"})
    ASSERT_EQ(::mkdir(dir.File(folder).c_str(), 0755), 0);
  const std::vector<std::pair<std::string, std::optional<std::string>>> pages = {
      {AddFile("site/index.htm", "<p>top</p>"), "qv-asset-worker.js"},
      {AddFile("site/docs/deep/page.html", "<p>deep</p>"), "../../qv-asset-worker.js"},
      {AddFile("elsewhere/other.htm", "<p>other</p>"), std::nullopt},
  };
  environment.site = asset::AssetSite{strong::RandomKey(), {dir.File("site")}, {}, {},
                                      testing::TestTemplatesFolder() + "qv-asset-worker.js"};
  ASSERT_EQ(Lock(), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  for (const auto& [path, workerPath] : pages) {
    const std::string page = ReadFile(path);
    std::optional<strong::StrongTable> table = strong::FindStrongTable(page);
    ASSERT_TRUE(table) << path;
    for (const UserItem& user : project.users) {
      std::optional<strong::StrongLogin> login = strong::LogIn(*table, user.userId, user.password);
      ASSERT_TRUE(login) << path;
      std::optional<strong::SiteAccess> site = strong::OpenSite(*table, login->contentKey);
      if (!workerPath) {
        EXPECT_FALSE(site) << path;
        continue;
      }
      ASSERT_TRUE(site) << path;
      EXPECT_EQ(site->siteKey, environment.site->siteKey);
      EXPECT_EQ(site->workerPath, *workerPath);
    }
    EXPECT_TRUE(Opened(page, project.users[0])) << path;
  }
}

TEST_F(StrongLockRunTest, EachRunAndEachFileGetsKeysOfItsOwn) {
  const std::string a = AddFile("a.htm", "same content");
  const std::string b = AddFile("b.htm", "same content");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  const std::string pageA = ReadFile(a), pageB = ReadFile(b);
  std::optional<strong::StrongTable> tableA = strong::FindStrongTable(pageA);
  std::optional<strong::StrongTable> tableB = strong::FindStrongTable(pageB);
  ASSERT_TRUE(tableA && tableB);
  // One salt per run, so one login serves its pages; a content key and
  // nonce per file.
  EXPECT_EQ(tableA->salt, tableB->salt);
  std::optional<strong::StrongLogin> loginA = strong::LogIn(*tableA, "alice", "pw-a");
  std::optional<strong::StrongLogin> loginB = strong::LogIn(*tableB, "alice", "pw-a");
  ASSERT_TRUE(loginA && loginB);
  EXPECT_EQ(loginA->derivedKey, loginB->derivedKey);
  EXPECT_NE(loginA->contentKey, loginB->contentKey);

  // A project that keeps no keys gets a new salt at its next run.
  WriteFile(a, "same content");
  project.files.pop_back();
  project.keptKeys = {};
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  std::optional<strong::StrongTable> again = strong::FindStrongTable(ReadFile(a));
  ASSERT_TRUE(again);
  EXPECT_NE(again->salt, tableA->salt);
}

bool StretchedKeys(const RecordingHost& host) {
  return std::find(host.events.begin(), host.events.end(), "stage Making the key of each account (accounts)") !=
         host.events.end();
}

// The keys a run stretched stay in the project: locking the same accounts
// again stretches none, and a changed password only its own.
TEST_F(StrongLockRunTest, ASecondLockOfTheSameAccountsStretchesNoKey) {
  const std::string path = AddFile("page.htm", "<p>first</p>");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_TRUE(StretchedKeys(host));
  EXPECT_THAT(host.events, ::testing::Contains("range 1..2"));
  ASSERT_EQ(project.keptKeys.accounts.size(), 2u);
  EXPECT_EQ(project.keptKeys.iterations, strong::kMinIterations);

  ASSERT_EQ(RunUnlock(project, host), RunOutcome::kCompleted);
  host = RecordingHost();
  ASSERT_EQ(Lock(), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_FALSE(StretchedKeys(host)) << ::testing::PrintToString(host.events);
  for (const UserItem& user : project.users) EXPECT_EQ(Opened(ReadFile(path), user), "<p>first</p>") << user.userId;

  ASSERT_EQ(RunUnlock(project, host), RunOutcome::kCompleted);
  const UserItem before = project.users[0];
  project.users[0].password = "pw-a changed";
  host = RecordingHost();
  ASSERT_EQ(Lock(), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_TRUE(StretchedKeys(host));
  EXPECT_THAT(host.events, ::testing::Contains("range 1..1"));
  EXPECT_EQ(Opened(ReadFile(path), project.users[0]), "<p>first</p>");
  EXPECT_EQ(Opened(ReadFile(path), project.users[1]), "<p>first</p>");
  EXPECT_FALSE(Opened(ReadFile(path), before));
}

TEST_F(StrongLockRunTest, TextFilesSinglePasswordAndDoubleBytes) {
  project.singlePasswordMode = true;
  environment.templatePath = testing::TestTemplatePath(true);
  project.singlePassword = "shared";
  project.options.doubleByte = true;
  const std::string notes = AddFile("notes.txt", "caf\xc3\xa9 & <b>\n");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  std::optional<std::string> content = Opened(ReadFile(notes + ".htm"), {"default", "shared", "", ""});
  ASSERT_TRUE(content);
  EXPECT_EQ(UnwrapTextPage(*content), "caf\xc3\xa9 & <b>\n");
  EXPECT_THAT(*content, HasSubstr("caf&#233;"));
}

// Pages bigger than the run's read buffers, the payload placed twice.
TEST_F(StrongLockRunTest, LargePagesAreSealedWholeAtEveryPayloadPlace) {
  UseTemplate("<script>var t = %users; var s = \"%bstrong\";</script><p>%res</p><p>%res</p>");
  std::string original;
  for (int i = 0; original.size() < (3 << 20); ++i) original += "<p>paragraph " + std::to_string(i) + "</p>\n";
  const std::string path = AddFile("big.htm", original);
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  const std::string page = ReadFile(path);
  const std::size_t first = page.find("<p>") + 3;
  const std::string payload = page.substr(first, page.find("</p>", first) - first);
  EXPECT_NE(page.find(payload, first + payload.size()), std::string::npos);
  EXPECT_EQ(Opened(page, project.users[0]), original);
}

// The run tells its host the format it writes before the first file; a
// template without "%bstrong" cannot make strong pages, so a run that asks
// for them writes compatible ones and says why.
TEST_F(StrongLockRunTest, FormatIsReportedAndATemplateWithoutStrongFallsBack) {
  const std::string withStrong = "<script>var t = %users; var s = \"%bstrong\";</script>%res";
  const std::string without = "<script>var t = %users;</script>%res";
  // Long enough to be told from a template's own text when read back.
  const std::string kPage = "<html><body><p>The original page of the test.</p></body></html>";
  struct Case {
    std::string templateText;
    bool strongAsked;
    std::uint32_t iterations;
    PageFormat written;
    bool cannotMakeStrong;
  };
  const std::vector<Case> cases = {
      {withStrong, true, strong::kMinIterations, PageFormat::kStrong, false},
      {withStrong, false, strong::kMinIterations, PageFormat::kCompatible, false},
      {without, true, strong::kMinIterations, PageFormat::kCompatible, true},
      {without, false, strong::kMinIterations, PageFormat::kCompatible, false},
      // Iterations only matter to strong pages.
      {without, true, 50, PageFormat::kCompatible, true},
  };
  for (const Case& c : cases) {
    const std::string context = c.templateText + (c.strongAsked ? " strong" : " compatible");
    UseTemplate(c.templateText);
    project.files.clear();
    const std::string path = AddFile("page.htm", kPage);
    project.options.strongFormat = c.strongAsked;
    project.options.strongIterations = c.iterations;
    project.options.backupFiles = false;
    host = RecordingHost();
    ASSERT_EQ(Lock(), RunOutcome::kCompleted) << context << ::testing::PrintToString(host.messages);
    ASSERT_EQ(host.formats.size(), 1u) << context;
    EXPECT_EQ(host.formats[0].format, c.written) << context;
    EXPECT_EQ(host.formats[0].templateCannotMakeStrong, c.cannotMakeStrong) << context;
    EXPECT_EQ(host.formats[0].templateName, "t.htm") << context;
    // The words are the host's: the run shows none of its own.
    EXPECT_THAT(host.messages, Each(::testing::Not(HasSubstr("strong")))) << context;
    const std::string page = ReadFile(path);
    EXPECT_EQ(ProtectedPageFormat(page), c.written) << context;
    RecoveredPage recovered = RecoverPage(page, "alice", "pw-a");
    EXPECT_EQ(recovered.status, RecoveredPage::Status::kRecovered) << context;
    EXPECT_EQ(recovered.content, kPage) << context;
  }

  // A run that writes nothing tells no format.
  project.files.clear();
  host = RecordingHost();
  EXPECT_EQ(Lock(), RunOutcome::kNoFiles);
  UseTemplate("<script>var t = %users;</script>");
  AddFile("page.htm", "original");
  EXPECT_EQ(Lock(), RunOutcome::kRefused);
  EXPECT_TRUE(host.formats.empty());
}

// What the Options page shows before a run: the format the run would write.
TEST_F(StrongLockRunTest, PlannedFormatFollowsTheOptionsAndTheTemplate) {
  EXPECT_EQ(PlannedPageFormat(project, environment).format, PageFormat::kStrong);
  project.options.strongFormat = false;
  EXPECT_EQ(PlannedPageFormat(project, environment).format, PageFormat::kCompatible);
  project.options.strongFormat = true;
  UseTemplate("<script>var t = %users;</script>%res");
  const FormatReport planned = PlannedPageFormat(project, environment);
  EXPECT_EQ(planned.format, PageFormat::kCompatible);
  EXPECT_TRUE(planned.templateCannotMakeStrong);
  // A template that cannot be read: what the options ask for.
  environment.templatePath = dir.File("tpl/missing.htm");
  EXPECT_EQ(PlannedPageFormat(project, environment).format, PageFormat::kStrong);
}

TEST_F(StrongLockRunTest, IterationsOutsideTheRangeAreRefused) {
  const std::string path = AddFile("page.htm", "original");
  for (std::uint32_t iterations : {strong::kMinIterations - 1, strong::kMaxIterations + 1}) {
    project.options.strongIterations = iterations;
    host.messages.clear();
    EXPECT_EQ(Lock(), RunOutcome::kRefused);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0], HasSubstr("must be from 100000 to 10000000"));
    EXPECT_EQ(ReadFile(path), "original");
  }
}

TEST_F(StrongLockRunTest, AccountsAreCheckedAsForTheDefaultFormat) {
  const std::string path = AddFile("page.htm", "original");
  project.users.push_back({"carol", "", "", ""});
  EXPECT_EQ(Lock(), RunOutcome::kRefused);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_THAT(host.messages[0], HasSubstr("carol"));
  EXPECT_EQ(ReadFile(path), "original");
}

TEST_F(StrongLockRunTest, StrongPagesAreNotLockedAgainAndUnlockPutsThemBack) {
  const std::string path = AddFile("page.htm", "original");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  const std::string page = ReadFile(path);
  host = RecordingHost();
  EXPECT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kAlreadyProtected));
  EXPECT_EQ(ReadFile(path), page);

  // Neither format locks the other's pages again.
  project.options.strongFormat = false;
  host = RecordingHost();
  EXPECT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kAlreadyProtected));

  RecordingHost unlockHost;
  EXPECT_EQ(RunUnlock(project, unlockHost), RunOutcome::kCompleted);
  EXPECT_EQ(ReadFile(path), "original");
}

TEST_F(StrongLockRunTest, CancelledWhileDerivingLeavesEveryFileAsItWas) {
  const std::string a = AddFile("a.htm", "a");
  const std::string b = AddFile("b.htm", "b");
  host.cancelWhen = [](const RecordingHost&) { return true; };
  EXPECT_EQ(Lock(), RunOutcome::kIncomplete);
  EXPECT_THAT(host.Outcomes(), Each(FileOutcome::kCancelled));
  EXPECT_EQ(host.Outcomes().size(), 2u);
  EXPECT_EQ(ReadFile(a), "a");
  EXPECT_EQ(ReadFile(b), "b");
  EXPECT_FALSE(Exists(a + ".bak"));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_THAT(host.messages.back(), HasSubstr("The run was cancelled."));
}

// A cancel said while the keys are derived stops the deriving itself: no
// key is stretched once it is said, and the run keeps (for the next one)
// only the keys stretched before.
TEST_F(StrongLockRunTest, ACancelWhileDerivingStretchesNoFurtherKey) {
  AddFile("a.htm", "a");
  for (int k = 0; k < 6; ++k) project.users.push_back({"user" + std::to_string(k), "pw" + std::to_string(k), "", ""});
  struct Case {
    std::size_t threads;
    int cancelAtAsk;  // the ask of the run's host that says yes
    std::size_t stretched;
  } cases[] = {{1, 1, 0}, {2, 1, 0}, {1, 3, 2}};
  for (const Case& c : cases) {
    CProjectData attempt = project;
    environment.threads = c.threads;
    RecordingHost cancelling;
    int asked = 0;
    cancelling.cancelWhen = [&](const RecordingHost&) { return ++asked >= c.cancelAtAsk; };
    EXPECT_EQ(RunLock(attempt, cancelling, environment), RunOutcome::kIncomplete) << c.threads;
    EXPECT_EQ(attempt.keptKeys.accounts.size(), c.stretched) << c.threads << " " << c.cancelAtAsk;
  }
  // Not cancelled, the run keeps every account's key.
  CProjectData finished = project;
  EXPECT_EQ(RunLock(finished, host, environment), RunOutcome::kCompleted);
  EXPECT_EQ(finished.keptKeys.accounts.size(), project.users.size());
}

// Cancelled while its keys are derived and never again asked to stop, a
// run stops there all the same (it writes no page of a weaker format, nor
// fails each file for want of keys); pressed again, Lock makes the strong
// pages.
TEST_F(StrongLockRunTest, ARunWithoutItsKeysWritesNoPageAndTheNextLockDoes) {
  const std::string a = AddFile("a.htm", "<p>a</p>");
  const std::string b = AddFile("b.txt", "text of b");
  int asked = 0;
  host.cancelWhen = [&asked](const RecordingHost&) { return ++asked == 1; };
  EXPECT_EQ(Lock(), RunOutcome::kIncomplete);
  EXPECT_EQ(host.reports.size(), 2u);
  for (const FileReport& report : host.reports) EXPECT_EQ(report.outcome, FileOutcome::kCancelled) << report.path;
  ASSERT_FALSE(host.messages.empty());
  EXPECT_THAT(host.messages.back(), StartsWith("The run was cancelled."));
  EXPECT_EQ(ReadFile(a), "<p>a</p>");
  EXPECT_FALSE(Exists(b + ".htm"));
  EXPECT_FALSE(Exists(a + ".bak"));

  host = RecordingHost();
  ASSERT_EQ(Lock(), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kLocked, FileOutcome::kLocked));
  for (const UserItem& user : project.users) {
    EXPECT_EQ(Opened(ReadFile(a), user), "<p>a</p>");
    EXPECT_THAT(Opened(ReadFile(b + ".htm"), user).value_or(""), HasSubstr("text of b"));
  }
}

}  // namespace
}  // namespace quorvel

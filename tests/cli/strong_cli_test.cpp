// quorvel-cli with strong pages: lock --strong, share links and recover.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "engine/share_address.h"
#include "engine/share_links.h"
#include "engine/page_recovery.h"
#include "engine/strong_format.h"
#include "persist/project_file.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using testing::Exists;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;
using testing::WriteFile;

const std::string kIterations = std::to_string(strong::kMinIterations);
// Long enough for pages of the minimal test template to be read back.
const std::string kIndex = "<html><body><p>The index page of the test site.</p></body></html>";
const std::string kOther = "<html><body><p>Another page of the test site.</p></body></html>";

class StrongCliTest : public ::testing::Test {
 protected:
  StrongCliTest() {
    ::mkdir(dir.File("site").c_str(), 0755);
    WriteFile(index, kIndex);
    WriteFile(notes, "notes & more\n");
    WriteFile(settings, "");
  }

  std::vector<std::string> LockArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"lock", "--settings", settings, "--templates-dir", testing::TestTemplatesFolder(),
                                     "--no-backup"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // The format of the page at `path`, and whether alice's password opens
  // it to `content`.
  static std::optional<PageFormat> FormatOf(const std::string& path, const std::string& content) {
    const std::string page = ReadFile(path);
    RecoveredPage recovered = RecoverPage(page, "alice", "pw");
    EXPECT_EQ(recovered.status, RecoveredPage::Status::kRecovered) << path;
    EXPECT_EQ(recovered.content, content) << path;
    return ProtectedPageFormat(page);
  }

  TempDir dir;
  const std::string settings = dir.File("option.ini");
  const std::string index = dir.File("site/index.html");
  const std::string notes = dir.File("site/notes.txt");
};

TEST_F(StrongCliTest, LockStrongFromTheFlagOrTheSettings) {
  auto result = RunCli(LockArgs({"--strong", "--iterations", kIterations, "-u", "alice:pw", index}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(FormatOf(index, kIndex), PageFormat::kStrong);
  EXPECT_EQ(strong::FindStrongTable(ReadFile(index))->iterations, strong::kMinIterations);

  // Strong=1 in option.ini, as the Options page writes it; --no-strong wins.
  WriteFile(settings, "[Option]\nStrong=1\n");
  WriteFile(index, kIndex);
  result = RunCli(LockArgs({"-u", "alice:pw", index}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(FormatOf(index, kIndex), PageFormat::kStrong);
  EXPECT_EQ(strong::FindStrongTable(ReadFile(index))->iterations, strong::kDefaultIterations);
  WriteFile(index, kIndex);
  result = RunCli(LockArgs({"--no-strong", "-u", "alice:pw", index}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(FormatOf(index, kIndex), PageFormat::kCompatible);
}

// Strong pages unless something asks for compatible ones; every run that
// writes compatible pages says on standard error what they do not protect,
// and a template that cannot make strong pages is named, never passed over
// in silence.
TEST_F(StrongCliTest, CompatiblePagesComeWithAWarning) {
  const std::string warning =
      "quorvel-cli: warning: these pages are in the compatible format: they keep out casual visitors only, and an "
      "account holder can read the pages of other accounts.";
  const std::string fallback =
      "quorvel-cli: warning: the template \"old.htm\" cannot make strong pages: it has no \"%bstrong\" placeholder";
  // A template written before the strong format: the test template without
  // its "%bstrong" line.
  std::string old = ReadFile(testing::TestTemplatesFolder() + "default.htm");
  const std::string strongLine = "var strong = \"%bstrong\";\n";
  ASSERT_NE(old.find(strongLine), std::string::npos);
  old.erase(old.find(strongLine), strongLine.size());
  ::mkdir(dir.File("old").c_str(), 0755);
  WriteFile(dir.File("old/old.htm"), old);
  const std::string compatibleProject = dir.File("compatible.qvp");
  const std::string strongProject = dir.File("strong.qvp");
  ASSERT_EQ(RunCli({"project", "create", compatibleProject, "--settings", settings, "--no-strong", "--no-backup", "-u",
                    "alice:pw", index})
                .exitCode,
            0);
  ASSERT_EQ(RunCli({"project", "create", strongProject, "--settings", settings, "--iterations", kIterations,
                    "--no-backup", "-u", "alice:pw", index})
                .exitCode,
            0);

  struct Case {
    std::string settingsText;
    std::vector<std::string> args;
    PageFormat written;
    bool fallsBack;
  };
  const std::vector<std::string> oldTemplate = {"--templates-dir", dir.File("old"), "--template", "old.htm"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"", {"--iterations", kIterations}, PageFormat::kStrong, false},
      {"", {"--strong", "--iterations", kIterations}, PageFormat::kStrong, false},
      {"", {"--no-strong"}, PageFormat::kCompatible, false},
      {"[Option]\nStrong=0\n", {}, PageFormat::kCompatible, false},
      {"[Option]\nStrong=0\n", {"--strong", "--iterations", kIterations}, PageFormat::kStrong, false},
      {"", with({"--iterations", kIterations}, oldTemplate), PageFormat::kCompatible, true},
      {"", with({"--strong"}, oldTemplate), PageFormat::kCompatible, true},
      {"", with({"--no-strong"}, oldTemplate), PageFormat::kCompatible, false},
      {"", {"--project", compatibleProject}, PageFormat::kCompatible, false},
      {"", {"--project", strongProject}, PageFormat::kStrong, false},
  };
  for (const Case& c : cases) {
    const std::string context = c.settingsText + ::testing::PrintToString(c.args);
    WriteFile(settings, c.settingsText);
    WriteFile(index, kIndex);
    std::vector<std::string> args = c.args;
    const bool fromProject = !args.empty() && args.front() == "--project";
    if (!fromProject) args = with(args, {"-u", "alice:pw", index});
    auto result = RunCli(LockArgs(args));
    ASSERT_EQ(result.exitCode, 0) << context << result.err;
    EXPECT_EQ(FormatOf(index, kIndex), c.written) << context;
    const bool warned = result.err.find(warning) != std::string::npos;
    EXPECT_EQ(warned, c.written == PageFormat::kCompatible) << context << result.err;
    EXPECT_EQ(result.err.find(fallback) != std::string::npos, c.fallsBack) << context << result.err;
    EXPECT_EQ(result.out.find("compatible"), std::string::npos) << context << "warnings go to standard error";
  }
}

TEST_F(StrongCliTest, ProjectsKeepTheFormat) {
  const std::string project = dir.File("site.qvp");
  auto result = RunCli({"project", "create", project, "--settings", settings, "--strong", "--iterations", "700000",
                        "-u", "alice:pw", index});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  result = RunCli({"project", "show", project});
  EXPECT_THAT(result.out, HasSubstr("Page format: strong, 700000 PBKDF2 iterations"));
  result = RunCli({"project", "create", project, "--settings", settings, "--no-strong", "-u", "alice:pw", index});
  result = RunCli({"project", "show", project});
  EXPECT_THAT(result.out, HasSubstr("Page format: compatible"));
}

TEST_F(StrongCliTest, ShareLinkCarriesTheDerivedKeyOnly) {
  // Long enough that the random key in a link never spells it by chance.
  const std::string password = "open-sesame-4711";
  ASSERT_EQ(RunCli(LockArgs({"--strong", "--iterations", kIterations, "-u", "alice:" + password, index})).exitCode, 0);
  const std::optional<strong::StrongTable> table = strong::FindStrongTable(ReadFile(index));
  ASSERT_TRUE(table);
  const std::optional<strong::StrongLogin> login = strong::LogIn(*table, "alice", password);
  ASSERT_TRUE(login);
  const std::string fragment = "#" + strong::ShareFragment(login->userTag, login->derivedKey);

  // An address on the web with its page here, a file URL, and a path.
  struct Case {
    std::vector<std::string> args;
    std::string link;
  };
  const std::vector<Case> cases = {
      {{"--page", index, "https://example.org/site/index.html#top"}, "https://example.org/site/index.html"},
      {{FileUrlOf(index)}, FileUrlOf(index)},
      {{index}, FileUrlOf(index)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"share", "-u", "alice:" + password};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = RunCli(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.link + fragment + "\n");
    EXPECT_EQ(result.out.find(password), std::string::npos);
  }
  // The password may come from standard input.
  auto result = RunCli({"share", "-u", "alice", "--password-stdin", index}, password + "\n");
  EXPECT_EQ(result.out, FileUrlOf(index) + fragment + "\n");
}

TEST_F(StrongCliTest, ShareRefusesWhatItCannotLinkTo) {
  ASSERT_EQ(RunCli(LockArgs({"--strong", "--iterations", kIterations, "-u", "alice:pw", index})).exitCode, 0);
  const std::string compatiblePage = dir.File("site/default.html");
  WriteFile(compatiblePage, "<p>d</p>");
  ASSERT_EQ(RunCli(LockArgs({"--no-strong", "-u", "alice:pw", compatiblePage})).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"-u", "alice:wrong", index}, "the user ID or password does not open " + index},
      {{"-u", "bob:pw", index}, "the user ID or password does not open " + index},
      {{"-u", "alice:pw", compatiblePage}, "is in the compatible format; share links need strong pages"},
      {{"-u", "alice:pw", notes}, notes + " is not a protected page"},
      {{"-u", "alice:pw", "https://example.org/x.html"}, "names no file on this computer"},
      {{"-u", "alice:pw", dir.File("missing.html")}, "cannot read"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"share"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = RunCli(args);
    EXPECT_EQ(result.exitCode, 1) << ::testing::PrintToString(args);
    EXPECT_THAT(result.err, HasSubstr(c.error));
    EXPECT_EQ(result.out, "");
  }
}

// The content key the share link `name` of the links file opens `path`
// with, or nothing.
std::optional<strong::Key> LinkOpens(const std::string& linksFile, const std::string& name, const std::string& path) {
  std::string error;
  std::optional<std::vector<ShareLink>> links = ReadShareLinks(linksFile, error);
  EXPECT_TRUE(links) << error;
  std::optional<strong::StrongTable> table = strong::FindStrongTable(ReadFile(path));
  EXPECT_TRUE(table) << path;
  if (!links || !table) return std::nullopt;
  for (const ShareLink& link : *links)
    if (link.name == name) return strong::OpenWithLink(*table, link.key);
  return std::nullopt;
}

TEST_F(StrongCliTest, ShareLinksOfTheirOwnAreKeptPrintedAndRevoked) {
  const std::string other = dir.File("site/other.htm");
  WriteFile(other, kOther);
  const std::string links = dir.File("site.links");
  auto result = RunCli(LockArgs({"--strong", "--iterations", kIterations, "-u", "alice:pw", "--share-link", "review",
                                 "--share-link", "team", "--links-file", links, index, other}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  struct stat st {};
  ASSERT_EQ(::stat(links.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const std::string& page : {index, other}) {
    EXPECT_TRUE(LinkOpens(links, "review", page)) << page;
    EXPECT_TRUE(LinkOpens(links, "team", page)) << page;
  }
  // Each link has a key of its own, and the password still opens the pages.
  std::string error;
  const std::vector<ShareLink> first = *ReadShareLinks(links, error);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].key, first[1].key);
  EXPECT_EQ(FormatOf(index, kIndex), PageFormat::kStrong);

  // share prints the link, with the key as its fragment: nothing of the
  // account's password or key.
  result = RunCli({"share", "--link", "review", "--links-file", links, "--page", index,
                   "https://example.org/site/index.html"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "https://example.org/site/index.html#" + strong::LinkFragment(first[0].key) + "\n");
  const std::optional<strong::StrongLogin> alice = strong::LogIn(*strong::FindStrongTable(ReadFile(index)), "alice", "pw");
  ASSERT_TRUE(alice);
  EXPECT_EQ(result.out.find(strong::ShareFragment(alice->userTag, alice->derivedKey).substr(7, 20)), std::string::npos);

  // Locked again naming one link: it keeps its key, the other opens nothing
  // and is gone from the file.
  WriteFile(index, kIndex);
  result = RunCli(LockArgs({"--strong", "--iterations", kIterations, "-u", "alice:pw", "--share-link", "review",
                            "--links-file", links, index}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<ShareLink> second = *ReadShareLinks(links, error);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].key, first[0].key);
  EXPECT_TRUE(LinkOpens(links, "review", index));
  EXPECT_FALSE(strong::OpenWithLink(*strong::FindStrongTable(ReadFile(index)), first[1].key));
  result = RunCli({"share", "--link", "team", "--links-file", links, index});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("holds no share link team"));

  // Locked again with no links file: the pages list no link, and share
  // says so rather than print a dead link.
  WriteFile(index, kIndex);
  ASSERT_EQ(RunCli(LockArgs({"--strong", "--iterations", kIterations, "-u", "alice:pw", index})).exitCode, 0);
  EXPECT_FALSE(LinkOpens(links, "review", index));
  result = RunCli({"share", "--link", "review", "--links-file", links, index});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("the share link review does not open " + index));
  EXPECT_EQ(result.out, "");
}

// A project saved by the window keeps its share links and its backup
// folder itself: a lock of that project lists the links and keeps the
// backups there, and unlock takes them back from there.
TEST_F(StrongCliTest, AProjectKeepsItsShareLinksAndBackupFolder) {
  const std::string backups = dir.File("backups");
  CProjectData saved;
  saved.files = {MakeFileItem(index)};
  saved.users = {{"alice", "pw", "", ""}};
  saved.options.strongIterations = strong::kMinIterations;
  saved.options.backupFolder = backups;
  saved.options.templateName = "default.htm";
  saved.shareLinks = {{"review", strong::RandomKey()}};
  const std::string project = dir.File("site.qvp");
  ASSERT_TRUE(SaveProject(saved, project).ok);

  auto result = RunCli({"lock", "--settings", settings, "--templates-dir", testing::TestTemplatesFolder(), "--project",
                        project});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::optional<strong::StrongTable> table = strong::FindStrongTable(ReadFile(index));
  ASSERT_TRUE(table);
  EXPECT_TRUE(strong::OpenWithLink(*table, saved.shareLinks[0].key));
  EXPECT_FALSE(Exists(index + ".bak"));
  EXPECT_EQ(ReadFile(backups + index + ".bak"), kIndex);

  result = RunCli({"unlock", "--project", project});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(index), kIndex);

  // Shown by name, never by key.
  result = RunCli({"project", "show", "--show-passwords", project});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("  Backup folder: " + backups + "\nShare links (1):\n  review\n"));
  EXPECT_EQ(result.out.find(ShareLinkKeyText(saved.shareLinks[0].key)), std::string::npos);
}

// A lock of a project's own accounts keeps the keys it made in the project
// file, which keeps everything else as it was; the next lock of the same
// accounts takes them instead of making them again.
TEST_F(StrongCliTest, ALockKeepsTheKeysItMadeInTheProjectFile) {
  const std::string gone = dir.File("site/gone.html");
  WriteFile(gone, kOther);
  CProjectData saved;
  saved.files = {MakeFileItem(index), MakeFileItem(gone)};
  saved.users = {{"alice", "pw-a", "a@example.org", ""}, {"bob", "pw-b", "", ""}, {"carol", "pw-c", "", "notes"}};
  saved.options.strongIterations = strong::kMinIterations;
  saved.options.templateName = "default.htm";
  const std::string project = dir.File("site.qvp");
  ASSERT_TRUE(SaveProject(saved, project).ok);
  // Listed in the file but gone from the disk: the run leaves it out, the
  // file keeps it.
  ASSERT_EQ(std::remove(gone.c_str()), 0);
  const std::vector<std::string> lock = {"lock", "--settings", settings, "--templates-dir",
                                         testing::TestTemplatesFolder(), "--no-backup", "--project", project};

  auto result = RunCli(lock);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::optional<strong::StrongTable> first = strong::FindStrongTable(ReadFile(index));
  ASSERT_TRUE(first);
  CProjectData loaded;
  ASSERT_TRUE(LoadProject(loaded, project).ok);
  ASSERT_EQ(loaded.keptKeys.accounts.size(), 3u);
  EXPECT_EQ(loaded.keptKeys.salt, first->salt);
  EXPECT_EQ(loaded.keptKeys.iterations, strong::kMinIterations);
  saved.keptKeys = loaded.keptKeys;
  const std::string wholeSave = dir.File("whole.qvp");
  ASSERT_TRUE(SaveProject(saved, wholeSave).ok);
  EXPECT_EQ(ReadFile(project), ReadFile(wholeSave));
  struct stat info {};
  ASSERT_EQ(::stat(project.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // A kept key is taken as it is: alice's, replaced here by another with a
  // check that matches her password, is what her entry is made with, so her
  // password no longer opens the page while the others still do.
  strong::KeptKeys forged = loaded.keptKeys;
  ASSERT_EQ(forged.accounts[0].userId, "alice");
  forged.accounts[0].secret = strong::RandomKey();
  forged.accounts[0].check = strong::KeptSecretCheck(forged.accounts[0].secret, "alice", "pw-a");
  ASSERT_TRUE(SaveKeptKeys(forged, project).ok);
  const std::string keptFile = ReadFile(project);
  WriteFile(index, kIndex);
  result = RunCli(lock);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string page = ReadFile(index);
  const std::optional<strong::StrongTable> second = strong::FindStrongTable(page);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->salt, first->salt);
  EXPECT_NE(RecoverPage(page, "alice", "pw-a").status, RecoveredPage::Status::kRecovered);
  EXPECT_EQ(RecoverPage(page, "bob", "pw-b").content, kIndex);
  EXPECT_EQ(RecoverPage(page, "carol", "pw-c").content, kIndex);
  // Nothing new was made, so nothing was written.
  EXPECT_EQ(ReadFile(project), keptFile);

  // Accounts given on the command line are not the project's: their keys
  // stay out of it.
  WriteFile(index, kIndex);
  std::vector<std::string> others = lock;
  others.insert(others.end(), {"-u", "dave:pw-d"});
  result = RunCli(others);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(project), keptFile);
}

// Keys the run made that cannot be kept are said so, and fail a run that
// otherwise succeeded; a file that is no longer a project file is never
// written over.
TEST_F(StrongCliTest, KeysThatCannotBeKeptFailTheRun) {
  CProjectData saved;
  const std::string project = dir.File("site/site.qvp");
  saved.files = {MakeFileItem(index)};
  saved.users = {{"alice", "pw", "", ""}};
  saved.options.strongIterations = strong::kMinIterations;
  saved.options.templateName = "default.htm";
  ASSERT_TRUE(SaveProject(saved, project).ok);

  // The project file is among the files locked: by the run's end it is a page.
  auto result = RunCli({"lock", "--settings", settings, "--templates-dir", testing::TestTemplatesFolder(),
                        "--no-backup", "--project", project, index, project});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("quorvel-cli: cannot keep the keys this run made in project " + project +
                                    ": The file is not a Quorvel project file. The next lock of these accounts "
                                    "makes them again."));
  EXPECT_EQ(FormatOf(index, kIndex), PageFormat::kStrong);
  EXPECT_TRUE(strong::FindStrongTable(ReadFile(project)));
}

TEST_F(StrongCliTest, ShareLinkMistakesChangeNothing) {
  const std::string links = dir.File("site.links");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string error;
  };
  const std::vector<Case> cases = {
      {LockArgs({"-u", "a:b", "--share-link", "x", index}), 2, "--share-link needs --links-file FILE"},
      {LockArgs({"-u", "a:b", "--share-link", "two words", "--links-file", links, index}), 2, "NAME is 1 to 64"},
      {LockArgs({"-u", "a:b", "--share-link", "x", "--share-link", "x", "--links-file", links, index}), 2,
       "share link x given twice"},
      {LockArgs({"--no-strong", "-u", "a:b", "--share-link", "x", "--links-file", links, index}), 2,
       "share links need strong pages"},
      {LockArgs({"-u", "a:b", "--link", "x", index}), 2, "--link applies to share only"},
      {{"unlock", "--share-link", "x", index}, 2, "--share-link applies to lock only"},
      {{"share", "--link", "x", index}, 2, "--link needs --links-file FILE"},
      {{"share", "--link", "x", "-u", "a:b", "--links-file", links, index}, 2, "either --link NAME or an account"},
      {{"share", "-u", "a:b", "--links-file", links, index}, 2, "--links-file goes with --link NAME"},
      {{"share", "--link", "x", "--links-file", links, index}, 1, "holds no share link x"},
  };
  for (const Case& c : cases) {
    auto result = RunCli(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << ::testing::PrintToString(c.args) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.error)) << ::testing::PrintToString(c.args);
    EXPECT_FALSE(Exists(links));
    EXPECT_EQ(ReadFile(index), kIndex);
  }
  // A links file with a line that is no link: the run writes no page.
  WriteFile(links, "# links\nreview not-a-key\n");
  auto result = RunCli(LockArgs({"--strong", "--iterations", kIterations, "-u", "a:b", "--share-link", "review",
                                 "--links-file", links, index}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("line 2 of links file " + links + " is not a share link"));
  EXPECT_EQ(ReadFile(index), kIndex);
  EXPECT_EQ(ReadFile(links), "# links\nreview not-a-key\n");
}

TEST_F(StrongCliTest, RecoverBothFormatsAndTextFiles) {
  const std::string other = dir.File("site/other.htm");
  WriteFile(other, kOther);
  ASSERT_EQ(RunCli(LockArgs({"--strong", "--iterations", kIterations, "-u", "alice:pw", index, notes})).exitCode, 0);
  ASSERT_EQ(RunCli(LockArgs({"--no-strong", "-u", "alice:pw", other})).exitCode, 0);
  ::unlink(notes.c_str());
  const std::string lockedIndex = ReadFile(index);

  // A wrong password changes nothing.
  auto result = RunCli({"recover", "-u", "alice:nope", "-r", dir.File("site")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("3 of 3 file(s) were not recovered"));
  EXPECT_EQ(ReadFile(index), lockedIndex);
  EXPECT_FALSE(Exists(notes));

  result = RunCli({"recover", "-u", "alice", "--password-stdin", "-r", dir.File("site")}, "pw\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr(index + ": recovered"));
  EXPECT_THAT(result.out, HasSubstr("Recover File(s) OK!"));
  EXPECT_EQ(ReadFile(index), kIndex);
  EXPECT_EQ(ReadFile(other), kOther);
  EXPECT_EQ(ReadFile(notes), "notes & more\n");
}

TEST_F(StrongCliTest, BadUsageExitsWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"lock", "--strong", "--iterations", "99999", "-u", "a:b", index},
      {"lock", "--strong", "--iterations", "10000001", "-u", "a:b", index},
      {"lock", "--strong", "--iterations", "1e6", "-u", "a:b", index},
      {"lock", "--strong", "--iterations", "", "-u", "a:b", index},
      {"lock", "--strong=1", "-u", "a:b", index},
      {"unlock", "--strong", index},
      {"lock", "--page", index, "-u", "a:b", index},
      {"share", index},
      {"share", "-u", "a:b"},
      {"share", "-u", "a:b", "-u", "c:d", index},
      {"share", "-u", "a:b", index, index},
      {"share", "-u", "a:b", "-r", index},
      {"share", "--users-file", settings, index},
      {"recover", index},
      {"recover", "-u", "a:b"},
      {"recover", "-u", "a:b", "--single-password", index},
      {"recover", "-u", "a:b", "--strong", index},
  };
  for (const auto& args : cases) {
    auto result = RunCli(args);
    EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(args) << result.err;
    EXPECT_THAT(result.err, HasSubstr("quorvel-cli: "));
  }
  EXPECT_EQ(ReadFile(index), kIndex);
}

}  // namespace
}  // namespace quorvel

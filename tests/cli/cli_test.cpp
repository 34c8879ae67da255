/*
 * Drives the quorvel-cli program from end to end through RunCli, which passes it arguments and
 * standard input and returns the exit status along with what went to standard output and standard
 * error. Each test gets a fresh CliTest: a temporary folder holding a small site of pages, a text
 * file and a subfolder, and an empty settings file. LockArgs starts lock runs with that settings
 * file, the test templates and --no-strong, so that OpenLockedPage can open the locked pages
 * again. The tests check the printed table, the notes and messages, the exit status the program
 * gives (0, 1 or 2), and the files left on disk afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cli/cli_options.h"
#include "engine/page_recovery.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using testing::Exists;
using testing::OpenLockedPage;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;
using testing::WriteFile;

// Fixture shared by every test below; each test gets its own TempDir, so nothing carries over
// between tests.
class CliTest : public ::testing::Test {
 protected:
  // Builds a site to exercise the file picking: "B.HTM" is in capitals and is still locked as a
  // page, notes.txt is skipped when only its folder is named, and sub/deep.htm is reached only
  // with -r. The empty settings file keeps the defaults in force.
  CliTest() {
    ::mkdir(dir.File("site").c_str(), 0755);
    ::mkdir(dir.File("site/sub").c_str(), 0755);
    WriteFile(dir.File("site/index.html"), "<p>index</p>");
    WriteFile(dir.File("site/B.HTM"), "<p>b</p>");
    WriteFile(dir.File("site/notes.txt"), "notes");
    WriteFile(dir.File("site/sub/deep.htm"), "<p>deep</p>");
    WriteFile(settings, "");
  }

  // Every lock names its own settings file and templates, so no test reads
  // what the build put beside the program. The pages are compatible ones,
  // which the tests read back with the minimal parser.
  std::vector<std::string> LockArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"lock",        "--settings", settings, "--templates-dir",
                                     testing::TestTemplatesFolder(), "--no-strong"};
    // The fixed options come first, so each test's own options and PATHs follow them on the
    // command line.
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // dir has to stay declared before settings: members are initialized in declaration order, and
  // settings calls dir.File.
  TempDir dir;
  const std::string settings = dir.File("option.ini");
};

TEST_F(CliTest, LocksAFoldersPagesAndUnlocksThem) {
  // Only the first colon splits the -u value: "alice:pw:with:colons" gives the user "alice" and
  // the password "pw:with:colons", as the OpenLockedPage checks below show.
  auto result = RunCli(LockArgs({"-u", "alice:pw:with:colons", dir.File("site")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Lock File(s) successfully!"), std::string::npos);
  EXPECT_NE(result.out.find("FileName"), std::string::npos);
  EXPECT_NE(result.out.find(dir.File("site/index.html")), std::string::npos);
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/index.html")), "alice", "pw:with:colons"), "<p>index</p>");
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/B.HTM")), "alice", "pw:with:colons"), "<p>b</p>");
  EXPECT_EQ(ReadFile(dir.File("site/sub/deep.htm")), "<p>deep</p>");  // not recursive
  EXPECT_FALSE(Exists(dir.File("site/notes.txt.htm")));                 // only pages from folders

  // Unlock is given no backup folder, so it restores each page from the .bak file that lock left
  // beside it.
  result = RunCli({"unlock", dir.File("site")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Unlock File(s) OK!"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("site/index.html")), "<p>index</p>");

  // The first unlock used up the backups, so a second run finds none and exits with 1.
  result = RunCli({"unlock", dir.File("site")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("The backup file(s) cannot be found!"), std::string::npos);
}

// A file that cannot be locked makes the run incomplete: the table says
// which and why, the list goes to standard error, and the exit status is 1.
TEST_F(CliTest, FilesNotDoneAreListedAndTheExitStatusSaysSo) {
  // A .bak file that does not hold B.HTM's content is in the way of its backup, so B.HTM must fail
  // while index.html still gets locked.
  WriteFile(dir.File("site/B.HTM.bak"), "an older copy");
  auto result = RunCli(LockArgs({"-u", "alice:pw", dir.File("site")}));
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.out.find("FileName"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(dir.File("site/index.html") + "  locked"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(dir.File("site/B.HTM") + "  failed: B.HTM.bak already exists and is not a copy of this file"),
            std::string::npos)
      << result.out;
  // The folder gives two pages, index.html and B.HTM; notes.txt and sub/deep.htm are not counted,
  // hence "1 of 2".
  EXPECT_NE(result.err.find("1 of 2 file(s) were not locked:\n" + dir.File("site/B.HTM") + ": failed: "),
            std::string::npos)
      << result.err;
  // The success line is printed only when every file was done.
  EXPECT_EQ(result.out.find("Lock File(s) successfully!"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("site/B.HTM")), "<p>b</p>");

  // Locking again: the page already locked is left as it is.
  const std::string page = ReadFile(dir.File("site/index.html"));
  ::unlink(dir.File("site/B.HTM.bak").c_str());
  // With the stray .bak gone, B.HTM gets locked now, while index.html is recognised as locked and
  // left byte for byte as it was.
  result = RunCli(LockArgs({"-u", "alice:pw", dir.File("site")}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find(dir.File("site/index.html") + "  already protected"), std::string::npos) << result.out;
  EXPECT_EQ(ReadFile(dir.File("site/index.html")), page);

  // notes.txt was never locked, so it has no backup; that alone makes the exit status 1 even
  // though index.html is restored.
  result = RunCli({"unlock", dir.File("site"), dir.File("site/notes.txt")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find(dir.File("site/index.html") + ": restored\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(dir.File("site/notes.txt") + ": no backup\n"), std::string::npos) << result.out;
  EXPECT_EQ(ReadFile(dir.File("site/index.html")), "<p>index</p>");
}

// A searchindex.js beside the pages must trigger a note about the search index, alongside the note
// about the .bak backups.
TEST_F(CliTest, WarnsOfASearchIndexAndOfBackupsBesideThePages) {
  WriteFile(dir.File("site/searchindex.js"), "Search.setIndex({})");
  auto result = RunCli(LockArgs({"-u", "alice:pw", dir.File("site")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("quorvel-cli: note: The search index " + dir.File("site/searchindex.js")),
            std::string::npos) << result.err;
  EXPECT_NE(result.err.find("quorvel-cli: note: The .bak backups beside the pages are the unprotected originals"),
            std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("note:"), std::string::npos) << "notes go to standard error";
}

// -r takes in sub/deep.htm as well, and --backup-dir sends every backup outside the site.
TEST_F(CliTest, BackupDirKeepsTheOriginalsOutsideTheSiteAndUnlockFindsThem) {
  const std::string backups = dir.File("backups");
  auto result = RunCli(LockArgs({"-u", "alice:pw", "-r", "--backup-dir", backups, dir.File("site")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Each at the file's whole path below the backup folder.
  EXPECT_EQ(ReadFile(backups + dir.File("site/index.html.bak")), "<p>index</p>");
  EXPECT_EQ(ReadFile(backups + dir.File("site/sub/deep.htm.bak")), "<p>deep</p>");
  // Neither page gets a .bak beside it once a backup folder is given.
  EXPECT_FALSE(Exists(dir.File("site/index.html.bak")));
  EXPECT_FALSE(Exists(dir.File("site/sub/deep.htm.bak")));
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/sub/deep.htm")), "alice", "pw"), "<p>deep</p>");
  // The note about backups beside the pages is left out because there are none.
  EXPECT_EQ(result.err.find(".bak backups beside the pages"), std::string::npos) << result.err;

  // Without the folder, unlock looks beside the pages and finds nothing.
  result = RunCli({"unlock", "-r", dir.File("site")});
  // Exit status 1 because no backup was found beside the pages.
  EXPECT_EQ(result.exitCode, 1);
  // A backup where an earlier version kept it, below the PATH given, is
  // found there too.
  ASSERT_EQ(std::rename((backups + dir.File("site/index.html.bak")).c_str(), (backups + "/index.html.bak").c_str()), 0);
  // With the folder given, unlock finds index.html's backup in the older layout and deep.htm's
  // backup at its whole path.
  result = RunCli({"unlock", "-r", "--backup-dir", backups, dir.File("site")});
  ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_EQ(ReadFile(dir.File("site/index.html")), "<p>index</p>");
  EXPECT_EQ(ReadFile(dir.File("site/sub/deep.htm")), "<p>deep</p>");
  // Backups that were restored are removed from the backup folder, in both layouts.
  EXPECT_FALSE(Exists(backups + dir.File("site/sub/deep.htm.bak")));
  EXPECT_FALSE(Exists(backups + "/index.html.bak"));
}

// Files of the same names below different PATHs each keep a backup of
// their own in the backup folder, and unlock finds it however the PATHs
// are given then.
TEST_F(CliTest, BackupDirKeepsFilesOfTheSameNamesApart) {
  // files are created below the case's root; lockPaths and unlockPaths are the PATHs given to each
  // run, often in another order or form; sameContent makes both files identical, so that their
  // backups cannot be told apart by content.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> lockPaths;
    std::vector<std::string> unlockPaths;
    bool sameContent;
  } cases[] = {
      {"two folders", {"en/about.html", "fr/about.html"}, {"en", "fr"}, {"fr", "en"}, false},
      {"two folders, equal files", {"en/about.html", "fr/about.html"}, {"en", "fr"}, {"en", "fr"}, true},
      {"folders of the same name", {"a/en/x.html", "b/en/x.html"}, {"a/en", "b/en"}, {"b/en/x.html", "a/en"}, false},
      {"two files named", {"p/i.html", "q/i.html"}, {"p/i.html", "q/i.html"}, {"p", "q"}, false},
      {"a folder inside another", {"s/i.html", "s/sub/i.html"}, {"s", "s/sub"}, {"s/sub/i.html", "s/i.html"}, false},
  };
  // Each case gets its own root, so the backup folders of different cases never mix.
  for (const Case& c : cases) {
    TempDir root;
    const std::string backups = root.File("backups");
    // Unless sameContent is set, each file holds its own path, e.g. "en/about.html" holds
    // "<p>en/about.html</p>", so a backup restored to the wrong file would show.
    auto content = [&](const std::string& file) { return c.sameContent ? std::string("<p>same</p>") : "<p>" + file + "</p>"; };
    for (const std::string& file : c.files) {
      // Cases such as "a/en/x.html" need their parent folders created first.
      std::filesystem::create_directories(std::filesystem::path(root.File(file)).parent_path());
      WriteFile(root.File(file), content(file));
    }
    std::vector<std::string> lock = {"-u", "alice:pw", "--backup-dir", backups};
    for (const std::string& path : c.lockPaths) lock.push_back(root.File(path));
    auto result = RunCli(LockArgs(lock));
    ASSERT_EQ(result.exitCode, 0) << c.name << "\n" << result.out << result.err;
    for (const std::string& file : c.files) {
      EXPECT_EQ(OpenLockedPage(ReadFile(root.File(file)), "alice", "pw"), content(file)) << c.name << " " << file;
      // Each backup is named by the file's whole path appended to the backup folder, plus ".bak":
      // for example backups + root/en/about.html + ".bak".
      EXPECT_EQ(ReadFile(backups + root.File(file) + ".bak"), content(file)) << c.name << " " << file;
    }
    std::vector<std::string> unlock = {"unlock", "--backup-dir", backups};
    for (const std::string& path : c.unlockPaths) unlock.push_back(root.File(path));
    result = RunCli(unlock);
    EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.out << result.err;
    for (const std::string& file : c.files) {
      EXPECT_EQ(ReadFile(root.File(file)), content(file)) << c.name << " " << file;
      // Restoring a file must also delete its backup.
      EXPECT_FALSE(Exists(backups + root.File(file) + ".bak")) << c.name << " " << file;
    }
  }
}

// A folder named again below another (-r site site/sub) or a page named
// twice: each page is locked once and then reported as already protected.
TEST_F(CliTest, PagesNamedTwiceAreLockedOnce) {
  // site/sub is reached both through -r site and by its own name, and B.HTM both through the
  // folder and by name.
  auto result =
      RunCli(LockArgs({"-u", "alice:pw", "-r", dir.File("site"), dir.File("site/sub"), dir.File("site/B.HTM")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* name : {"site/sub/deep.htm", "site/B.HTM"}) {
    const std::string path = dir.File(name);
    EXPECT_NE(result.out.find(path + "  locked"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(path + "  already protected"), std::string::npos) << result.out;
    // The .bak must hold the original rather than the locked page, which shows that the second
    // visit did not back up the page it had already locked.
    EXPECT_EQ(ReadFile(path + ".bak"), name == std::string("site/B.HTM") ? "<p>b</p>" : "<p>deep</p>");
  }
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/sub/deep.htm")), "alice", "pw"), "<p>deep</p>");
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/B.HTM")), "alice", "pw"), "<p>b</p>");
}

TEST_F(CliTest, RecursiveTextFileAndOptions) {
  // notes.txt is named explicitly, so it gets a page of its own; --no-backup, --session-cookies
  // and --redirect must all show up in the locked page.
  auto result = RunCli(LockArgs({"-r", "--no-backup", "--session-cookies", "--redirect", "https://example.org/no",
                                 "-u", "alice:pw", dir.File("site"), dir.File("site/notes.txt")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::string deep = ReadFile(dir.File("site/sub/deep.htm"));
  EXPECT_EQ(OpenLockedPage(deep, "alice", "pw"), "<p>deep</p>");
  auto page = testing::ParseLockedPage(deep);
  ASSERT_TRUE(page);
  // The parsed fields are the strings "true", not booleans.
  EXPECT_EQ(page->useCookie, "true");
  EXPECT_EQ(page->useRedirect, "true");
  EXPECT_EQ(page->redirectUrl, "https://example.org/no");
  EXPECT_FALSE(Exists(dir.File("site/sub/deep.htm.bak")));
  // The text file's content is wrapped in <pre> inside a new page, notes.txt.htm.
  auto text = OpenLockedPage(ReadFile(dir.File("site/notes.txt.htm")), "alice", "pw");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("<pre>notes</pre>"), std::string::npos);
}

// The link site/sub/up points back at site, so -r following it would loop or list pages under
// "/up/".
TEST_F(CliTest, FolderPagesComeInNameOrderAndLinksToFoldersAreNotFollowed) {
  ::symlink(dir.File("site").c_str(), dir.File("site/sub/up").c_str());
  WriteFile(dir.File("site/a.html"), "<p>a</p>");
  auto result = RunCli(LockArgs({"-r", "-u", "alice:pw", dir.File("site")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::size_t> at;
  // The order expected is the byte order of the names: "B.HTM" comes before "a.html" because
  // capitals sort before small letters, and the files of site come before those in sub.
  for (const char* name : {"site/B.HTM", "site/a.html", "site/index.html", "site/sub/deep.htm"}) {
    at.push_back(result.out.find(dir.File(name)));
    EXPECT_NE(at.back(), std::string::npos) << name << "\n" << result.out;
  }
  // A missing name gives npos, which sorts last, so it is the EXPECT_NE above that catches it, not
  // this check.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << result.out;
  EXPECT_EQ(result.out.find("/up/"), std::string::npos) << result.out;
}

TEST_F(CliTest, AccountsFromUsersFileAndStandardInput) {
  // Lines are UserID,Password,E-mail,Notes with CRLF endings; a quoted field may hold a comma, as
  // in "smith, john", and empty trailing fields are allowed.
  WriteFile(dir.File("users.txt"), "alice,pw-a,a@example.org,first\r\n\"smith, john\",pw-s,,\r\n");
  auto result = RunCli(LockArgs({"--users-file", dir.File("users.txt"), "-u", "carol", "--password-stdin",
                                 dir.File("site/index.html")}),
                       "pw-c\n");
  // carol's password comes from standard input, with its line break dropped: "pw-c\n" gives
  // "pw-c".
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::string page = ReadFile(dir.File("site/index.html"));
  // All three accounts, from the file and from standard input, must open the same page.
  for (auto [user, password] : {std::pair{"alice", "pw-a"}, {"smith, john", "pw-s"}, {"carol", "pw-c"}})
    EXPECT_EQ(OpenLockedPage(page, user, password), "<p>index</p>") << user;
}

TEST_F(CliTest, UsersFileWithAByteOrderMarkOrAStrayQuote) {
  // A byte order mark before the first account must not become part of the user ID "alice".
  WriteFile(dir.File("bom.txt"), "\xEF\xBB\xBF" "alice,pw-a,,\r\nbob,pw-b,,\r\n");
  auto result = RunCli(LockArgs({"--users-file", dir.File("bom.txt"), dir.File("site/index.html")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/index.html")), "alice", "pw-a"), "<p>index</p>");

  // A quote left open would silently drop every later account: refused.
  WriteFile(dir.File("stray.txt"), "carol,pw-c,,5'11\" tall\r\ndave,pw-d,,\r\n");
  // The users-file error exits with 2, and B.HTM stays as it was.
  result = RunCli(LockArgs({"--users-file", dir.File("stray.txt"), dir.File("site/B.HTM")}));
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("line 1 holds a double quote"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(dir.File("site/B.HTM")), "<p>b</p>");

  // Two fields are a user ID and notes: the message says where the
  // password goes.
  WriteFile(dir.File("no-password.txt"), "alice,secret\r\n");
  // With two fields, "secret" counts as notes, so alice has no password and the run is refused
  // with 2.
  result = RunCli(LockArgs({"--users-file", dir.File("no-password.txt"), dir.File("site/B.HTM")}));
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("quorvel-cli: cannot use users file " + dir.File("no-password.txt") +
                            ": line 1 gives user \"alice\" no password: a line holds UserID,Password,E-mail,Notes "
                            "in that order, and with only two fields the second is the notes (write "
                            "\"alice,PASSWORD,,\" to give the password)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(dir.File("site/B.HTM")), "<p>b</p>");
}

// Unlocking a folder that holds the page of a text file, with the text
// file itself named too: the page is left in place and said so, and the
// run is done.
TEST_F(CliTest, UnlockLeavesThePageOfATextFileAndSaysSo) {
  // Locking with -r and notes.txt named creates notes.txt.htm inside the folder that unlock then
  // walks.
  auto result = RunCli(LockArgs({"-u", "alice:pw", "-r", dir.File("site"), dir.File("site/notes.txt")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Unlock meets notes.txt.htm while walking the folder; it has no backup, but must be reported as
  // left in place rather than as a failure, so the exit status stays 0.
  result = RunCli({"unlock", "-r", dir.File("site"), dir.File("site/notes.txt")});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(result.out.find(dir.File("site/notes.txt.htm") +
                            ": page left in place: the page of notes.txt, which itself was never changed\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(dir.File("site/notes.txt") + ": restored\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("no backup"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("quorvel-cli: note: The pages of text files, such as " + dir.File("site/notes.txt.htm")),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(dir.File("site/index.html")), "<p>index</p>");
  // The text file itself is still unchanged after the round trip.
  EXPECT_EQ(ReadFile(dir.File("site/notes.txt")), "notes");
}

// A pipe with a page's name in a folder is reported as skipped, as when
// named itself; neither fails the run.
TEST_F(CliTest, PipesInAFolderOrNamedAreReportedAsSkipped) {
  // A FIFO with a page's name; opening it to read would wait for a writer, so the run could only
  // finish by skipping it.
  ASSERT_EQ(::mkfifo(dir.File("site/pipe.html").c_str(), 0644), 0);
  const std::string skipped = "skipped: it is a pipe, device or socket, not a file";
  // The first run finds the pipe through its folder; the second names it directly. Both must
  // report it as skipped and exit 0.
  for (const std::vector<std::string>& paths : {std::vector<std::string>{dir.File("site")},
                                                std::vector<std::string>{dir.File("site/pipe.html")}}) {
    std::vector<std::string> lock = {"-u", "alice:pw"};
    lock.insert(lock.end(), paths.begin(), paths.end());
    auto result = RunCli(LockArgs(lock));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(dir.File("site/pipe.html") + "  " + skipped + "\n"), std::string::npos) << result.out;
    std::vector<std::string> unlock = {"unlock"};
    unlock.insert(unlock.end(), paths.begin(), paths.end());
    result = RunCli(unlock);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(dir.File("site/pipe.html") + ": " + skipped + "\n"), std::string::npos) << result.out;
  }
  EXPECT_EQ(ReadFile(dir.File("site/index.html")), "<p>index</p>");
}

TEST_F(CliTest, SinglePasswordFromFileOrStandardInput) {
  // Only the first line of the password file counts, with its CR LF dropped, so the password is
  // "together".
  WriteFile(dir.File("pw.txt"), "together\r\nsecond line ignored\n");
  auto result = RunCli(LockArgs({"--single-password", "--password-file", dir.File("pw.txt"),
                                 dir.File("site/index.html")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // In single-password mode the account is named "default".
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/index.html")), "default", "together"), "<p>index</p>");

  result = RunCli(LockArgs({"--single-password", "--password-stdin", dir.File("site/B.HTM")}), "piped\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/B.HTM")), "default", "piped"), "<p>b</p>");
}

// Every case here is refused with exit status 1 and must leave index.html without change and
// without a .bak.
TEST_F(CliTest, RefusedRunsExitWithOneAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } cases[] = {
      {{"--template", "missing.htm", "-u", "a:b"}, "", "Template file cannot be opened!"},
      {{"--single-password", "--password-stdin"}, "\n", "No password!"},
      {{"--users-file", "EMPTY"}, "", "No username/password in the user list!"},
      {{"-u", "a:" + std::string(129, 'x')}, "", "longer than 128 bytes"},
      // Anyone could open a page with an empty password; nobody could type
      // a control character into it.
      {{"-u", "alice:pw", "-u", "nopw:"}, "", "The password of user \"nopw\" is empty!"},
      {{"--users-file", "CONTROL"}, "", "The password of user \"bob\" holds a line break or another control character!"},
  };
  // Users files for the EMPTY and CONTROL cases; the marker arguments are replaced by their paths
  // at 391 and 392.
  WriteFile(dir.File("empty-users.txt"), "");
  // bob's password holds the control byte \x01.
  WriteFile(dir.File("control.txt"), "bob,p\x01w,,\r\n");
  for (Case& c : cases) {
    for (auto& arg : c.args) {
      if (arg == "EMPTY") arg = dir.File("empty-users.txt");
      if (arg == "CONTROL") arg = dir.File("control.txt");
    }
    // Each case locks only index.html, which is the file checked afterwards.
    c.args.push_back(dir.File("site/index.html"));
    auto result = RunCli(LockArgs(c.args), c.input);
    EXPECT_EQ(result.exitCode, 1) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(dir.File("site/index.html")), "<p>index</p>");
    EXPECT_FALSE(Exists(dir.File("site/index.html.bak")));
  }
}

// Every case is a usage error that must exit with 2 and print a message starting with the program
// name, before any page is touched: no arguments, an unknown command, no PATH, an unknown option,
// -u without a value, a missing or empty PATH, options that do not go together, and --threads
// values of 0, a word or nothing.
TEST_F(CliTest, BadUsageExitsWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", "x"},
      {"lock"},
      {"lock", "--bogus", dir.File("site")},
      {"lock", "-u"},
      {"lock", "-u", "a:b", dir.File("no-such-file.htm")},
      {"lock", "-u", "a:b", ""},
      {"lock", "--single-password", "-u", "a:b", dir.File("site")},
      {"lock", "--password-file", dir.File("pw"), "-u", "a:b", dir.File("site")},
      {"unlock", "--no-backup", dir.File("site")},
      {"lock", "-u", "carol", dir.File("site")},  // no terminal to ask on
      {"lock", "--users-file", dir.File("missing.txt"), dir.File("site")},
      {"lock", "-u", "a:b", "--threads", "0", dir.File("site")},
      {"lock", "-u", "a:b", "--threads", "two", dir.File("site")},
      {"lock", "-u", "a:b", "--threads=", dir.File("site")},
      {"unlock", "--threads", "2", dir.File("site")},
  };
  for (const auto& args : cases) {
    auto result = RunCli(args);
    EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(args) << result.err;
    EXPECT_NE(result.err.find("quorvel-cli: "), std::string::npos);
  }
  // index.html is unchanged after all the cases.
  EXPECT_EQ(ReadFile(dir.File("site/index.html")), "<p>index</p>");
}

TEST_F(CliTest, SettingsComeFromTheFileNamed) {
  // ProtectionType=1 gives session cookies and Redirect=1 with URL sets the redirect, as the
  // checks below show; "yes" is an invalid value for Backupfile.
  WriteFile(settings, "[Option]\nProtectionType=1\nBackupfile=yes\nRedirect=1\nURL=https://example.org/x\n");
  auto result = RunCli(LockArgs({"-u", "alice:pw", dir.File("site/index.html")}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto page = testing::ParseLockedPage(ReadFile(dir.File("site/index.html")));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->useCookie, "true");
  EXPECT_EQ(page->redirectUrl, "https://example.org/x");
  // "yes" is no number: backups keep their default (on), and the user is told.
  EXPECT_TRUE(Exists(dir.File("site/index.html.bak")));
  EXPECT_NE(result.err.find("quorvel-cli: warning: " + settings + ": Backupfile=yes is not a number; the default 1 is used"),
            std::string::npos)
      << result.err;
}

TEST_F(CliTest, MissingSettingsFileGivesTheDefaultsWithAWarning) {
  const std::string missing = dir.File("no-such-option.ini");
  // The arguments are built by hand, without --no-strong, so the default page format is used.
  auto result = RunCli({"lock", "--settings", missing, "--templates-dir", testing::TestTemplatesFolder(),
                        "--iterations", "100000", "-u", "alice:pw", dir.File("site/index.html")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("settings file " + missing + " does not exist"), std::string::npos) << result.err;
  EXPECT_TRUE(Exists(dir.File("site/index.html.bak")));
  // Strong pages, with nothing to warn of.
  EXPECT_EQ(ProtectedPageFormat(ReadFile(dir.File("site/index.html"))), PageFormat::kStrong);
  EXPECT_EQ(result.err.find("compatible"), std::string::npos) << result.err;
  EXPECT_FALSE(Exists(missing));  // only read, never written
}

// --help must exit with 0 and name every option listed, plus the unlock command.
TEST_F(CliTest, HelpDescribesEveryOption) {
  auto result = RunCli({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  for (const char* option : {"--user", "--users-file", "--single-password", "--password-file", "--password-stdin",
                             "--template", "--templates-dir", "--settings", "--session-cookies", "--double-byte",
                             "--no-backup", "--redirect", "--recursive", "--threads", "unlock"})
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  // Passwords in arguments are no secret from other local users; the help says so.
  EXPECT_NE(result.out.find("other users of this computer"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace quorvel

/*
 * Tests quorvel-cli's project commands (create and show), lock and unlock with --project, and
 * where the program finds its settings file and templates. ProjectCliTest gives each test a site
 * of two pages and an empty settings file, and CreateProject writes site.qvp with that settings
 * file and the test's own options. Later tests copy the built program, named by QUORVEL_CLI_PATH,
 * into folders of their own (OwnAppFolder, or a prefix/bin tree with XDG variables) and run it
 * through the shell. That way it looks for option.ini and templates beside the copy or in the XDG
 * folders, and the tests check which one it took through --version and the pages it locks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tests/cli/cli_runner.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using testing::CliResult;
using testing::Exists;
using testing::OpenLockedPage;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;
using testing::WriteFile;

class ProjectCliTest : public ::testing::Test {
 protected:
  ProjectCliTest() {
    ::mkdir(dir.File("site").c_str(), 0755);
    WriteFile(dir.File("site/index.html"), "<p>index</p>");
    WriteFile(dir.File("site/about.htm"), "<p>about</p>");
    WriteFile(settings, "");
  }

  // The project file and the fixture's empty settings file come first, then the test's own options
  // and PATHs.
  CliResult CreateProject(std::vector<std::string> extra) {
    std::vector<std::string> args = {"project", "create", project, "--settings", settings};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args);
  }

  TempDir dir;
  // project and settings call dir.File, so dir must stay declared above them.
  const std::string project = dir.File("site.qvp");
  const std::string settings = dir.File("option.ini");
};

TEST_F(ProjectCliTest, CreatedProjectShowsWhatItHolds) {
  CliResult result = CreateProject({"-u", "alice:s3cret", "-u", "bob:hunter2", "--no-backup", "--session-cookies",
                                    "--redirect", "https://example.org/no", "--template", "t.htm", dir.File("site")});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  result = RunCli({"project", "show", project});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Only the presence of each line is checked, not their order; passwords must appear as
  // asterisks.
  for (const std::string& expected :
       {std::string("Files (2):"), dir.File("site/about.htm"), dir.File("site/index.html"), std::string("Accounts (2):"),
        std::string("alice\t********"), std::string("bob\t********"), std::string("Password mode: accounts"),
        std::string("Protection type: Session cookies"), std::string("Backup files: off"),
        std::string("Redirect: on https://example.org/no"), std::string("Template: t.htm"),
        // New projects are strong.
        std::string("Page format: strong, 600000 PBKDF2 iterations")}) {
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  }
  EXPECT_EQ(result.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(result.out.find("hunter2"), std::string::npos);

  // --show-passwords is the only way the passwords appear, one per account after a tab.
  result = RunCli({"project", "show", "--show-passwords", project});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("alice\ts3cret"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("bob\thunter2"), std::string::npos) << result.out;
}

// The project holds alice, --no-backup and index.html alone.
TEST_F(ProjectCliTest, LockAndUnlockRunOnAProject) {
  // Compatible pages, which the test reads back with the minimal parser.
  ASSERT_EQ(CreateProject({"-u", "alice:pw", "--no-backup", "--no-strong", dir.File("site/index.html")}).exitCode, 0);

  // The project's options apply unless a flag overrides them.
  CliResult result = RunCli({"lock", "--templates-dir", testing::TestTemplatesFolder(), "--project", project});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/index.html")), "alice", "pw"), "<p>index</p>");
  // --no-backup from the project applies: no .bak is written, and about.htm, which is not in the
  // project, stays as it was.
  EXPECT_FALSE(Exists(dir.File("site/index.html.bak")));
  EXPECT_EQ(ReadFile(dir.File("site/about.htm")), "<p>about</p>");

  // --backup, the -u account and the PATH given on the command line replace the project's
  // settings, so carol opens about.htm and alice cannot.
  result = RunCli({"lock", "--templates-dir", testing::TestTemplatesFolder(), "--project", project, "--backup",
                   "-u", "carol:other", dir.File("site/about.htm")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string about = ReadFile(dir.File("site/about.htm"));
  EXPECT_EQ(OpenLockedPage(about, "carol", "other"), "<p>about</p>");
  EXPECT_FALSE(OpenLockedPage(about, "alice", "pw"));
  EXPECT_TRUE(Exists(dir.File("site/about.htm.bak")));

  // Creating the project again over site.qvp leaves it holding about.htm alone, which the unlock
  // below then restores from its .bak.
  ASSERT_EQ(CreateProject({dir.File("site/about.htm")}).exitCode, 0);
  result = RunCli({"unlock", "--project", project});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(dir.File("site/about.htm")), "<p>about</p>");
}

TEST_F(ProjectCliTest, FilesThatAreNoProjectAreRefused) {
  WriteFile(dir.File("notes.txt"), "not a project");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"project", "show", dir.File("notes.txt")},
        {"project", "show", dir.File("missing.qvp")},
        {"lock", "-u", "a:b", "--project", dir.File("notes.txt")},
        {"unlock", "--project", dir.File("notes.txt")}}) {
    // Each run must fail with 1 and "cannot load project": a text file or a missing file, whether
    // shown, locked or unlocked.
    CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 1) << ::testing::PrintToString(args);
    EXPECT_NE(result.err.find("cannot load project"), std::string::npos) << result.err;
  }
  EXPECT_EQ(ReadFile(dir.File("site/index.html")), "<p>index</p>");
  EXPECT_EQ(ReadFile(dir.File("notes.txt")), "not a project");
}

TEST_F(ProjectCliTest, TextsAProjectCannotKeepWholeAreRefusedNotCut) {
  const std::string address = "https://example.org/" + std::string(120, 'r');
  CliResult result = CreateProject({"-u", "alice:pw", "--redirect", address, dir.File("site")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("the redirect address is longer than 128 bytes"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("Saved"), std::string::npos) << result.out;
  // The project is refused before anything is written, so no site.qvp exists.
  EXPECT_FALSE(Exists(project));
}

TEST_F(ProjectCliTest, BadProjectUsageExitsWithTwo) {
  // Each case is a usage error (exit 2): a missing subcommand or file, an unknown subcommand,
  // extra PATHs, or options that do not belong to that command.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"project"},
                                               {"project", "open", project},
                                               {"project", "show"},
                                               {"project", "create"},
                                               {"project", "show", project, dir.File("site")},
                                               {"project", "show", "--no-backup", project},
                                               {"project", "create", project, "--show-passwords"},
                                               {"project", "create", project, "--project", project},
                                               {"unlock", "--project", project, "--no-backup"},
                                               {"lock", "--show-passwords", dir.File("site")}}) {
    CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(args) << result.err;
  }
  EXPECT_FALSE(Exists(project));
}

TEST_F(ProjectCliTest, HelpDescribesTheProjectCommands) {
  CliResult result = RunCli({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  for (const char* text : {"project create", "project show", "--show-passwords", "--project", "option.ini", "--backup",
                           "--no-session-cookies", "--no-double-byte", "--no-redirect"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
}

// A copy of quorvel-cli in a folder of its own, so that it finds the
// option.ini and the templates placed beside it.
class OwnAppFolder {
 public:
  // The copy needs a templates folder, with its singlepassword subfolder, beside it; the tests
  // then add option.ini and templates there.
  OwnAppFolder() {
    std::filesystem::copy_file(QUORVEL_CLI_PATH, app.File("quorvel-cli"));
    std::filesystem::create_directories(app.File("templates/singlepassword"));
  }

  // Arguments are single-quoted for the shell, so none may contain a single quote. setsid starts
  // the copy in a new session without a controlling terminal, standard input is /dev/null, and the
  // output is read back from files; a run ended by a signal gives exit code -1.
  CliResult Run(const std::vector<std::string>& args) const {
    std::string command = "setsid '" + app.File("quorvel-cli") + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " </dev/null >'" + app.File("out") + "' 2>'" + app.File("err") + "'";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(app.File("out")), ReadFile(app.File("err"))};
  }

  TempDir app;
};

TEST_F(ProjectCliTest, LockTakesItsDefaultsFromOptionIni) {
  OwnAppFolder copy;
  const std::string testTemplate = ReadFile(testing::TestTemplatesFolder() + "default.htm");
  WriteFile(copy.app.File("templates/custom.htm"), testTemplate);
  // Strong=0 keeps the page readable by ParseLockedPage, and ProtectionType=1 is expected to give
  // useCookie "true".
  WriteFile(copy.app.File("option.ini"), "[Option]\nTemplate=custom.htm\nBackupfile=0\nProtectionType=1\nStrong=0\n");

  CliResult result = copy.Run({"lock", "-u", "alice:pw", dir.File("site/index.html")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string page = ReadFile(dir.File("site/index.html"));
  EXPECT_EQ(OpenLockedPage(page, "alice", "pw"), "<p>index</p>");
  auto parsed = testing::ParseLockedPage(page);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->useCookie, "true");
  EXPECT_FALSE(Exists(dir.File("site/index.html.bak")));

  // Flags still win over the settings.
  result = copy.Run({"lock", "-u", "alice:pw", "--backup", "--no-session-cookies", dir.File("site/about.htm")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Exists(dir.File("site/about.htm.bak")));
  parsed = testing::ParseLockedPage(ReadFile(dir.File("site/about.htm")));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->useCookie, "false");

  // The settings file is only read.
  EXPECT_EQ(ReadFile(copy.app.File("option.ini")), "[Option]\nTemplate=custom.htm\nBackupfile=0\nProtectionType=1\nStrong=0\n");
}

TEST_F(ProjectCliTest, FilesNamedOnTheCommandLineWinOverThoseBesideTheProgram) {
  OwnAppFolder copy;
  WriteFile(copy.app.File("option.ini"), "[Option]\nTemplate=beside.htm\nBackupfile=0\nProtectionType=1\n");
  // The template beside the program is unusable, so the run succeeds only if the template from
  // --templates-dir is the one used.
  WriteFile(copy.app.File("templates/beside.htm"), "not a usable template");
  TempDir own;
  std::filesystem::create_directories(own.File("templates/singlepassword"));
  WriteFile(own.File("templates/mine.htm"), ReadFile(testing::TestTemplatesFolder() + "default.htm"));
  // This settings file sets neither Backupfile nor ProtectionType, so backups stay on and cookies
  // off by default, overriding option.ini beside the program.
  WriteFile(own.File("settings.ini"), "[Option]\nTemplate=mine.htm\nStrong=0\n");

  CliResult result = copy.Run({"lock", "--settings", own.File("settings.ini"), "--templates-dir",
                               own.File("templates"), "-u", "alice:pw", dir.File("site/index.html")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string page = ReadFile(dir.File("site/index.html"));
  EXPECT_EQ(OpenLockedPage(page, "alice", "pw"), "<p>index</p>");
  auto parsed = testing::ParseLockedPage(page);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->useCookie, "false");
  EXPECT_TRUE(Exists(dir.File("site/index.html.bak")));

  // project create takes its options from the named file as well.
  result = copy.Run({"project", "create", project, "--settings", own.File("settings.ini"), dir.File("site")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // show reads only the project, so the build's own copy is enough here.
  result = RunCli({"project", "show", project});
  EXPECT_NE(result.out.find("Template: mine.htm"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Backup files: on"), std::string::npos) << result.out;
}

TEST_F(ProjectCliTest, VersionNamesTheSettingsFileAndTemplateFoldersBesideAPortableCopy) {
  OwnAppFolder copy;
  CliResult result = copy.Run({"--version"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // A portable copy reports option.ini and templates/ beside itself.
  EXPECT_EQ(result.out, "quorvel-cli " QUORVEL_VERSION "\nsettings: " + copy.app.File("option.ini") +
                            "\ntemplates: " + copy.app.File("templates/") + "\n");
}

// An installed copy: "prefix/bin/quorvel-cli" with its templates in
// "prefix/share/quorvel/templates/", the settings and the user's own
// templates in XDG folders of the test's own.
TEST_F(ProjectCliTest, InstalledCopyUsesTheXdgFoldersAndTheUsersTemplatesFirst) {
  TempDir root;
  std::filesystem::create_directories(root.File("prefix/bin"));
  std::filesystem::create_directories(root.File("prefix/share/quorvel/templates/singlepassword"));
  std::filesystem::create_directories(root.File("data/quorvel/templates/singlepassword"));
  std::filesystem::create_directories(root.File("config/quorvel"));
  std::filesystem::copy_file(QUORVEL_CLI_PATH, root.File("prefix/bin/quorvel-cli"));
  const std::string testTemplate = ReadFile(testing::TestTemplatesFolder() + "default.htm");
  // The user's default.htm hides the program's, which would fail the run.
  WriteFile(root.File("prefix/share/quorvel/templates/default.htm"), "not a usable template");
  WriteFile(root.File("prefix/share/quorvel/templates/shipped.htm"), testTemplate);
  WriteFile(root.File("data/quorvel/templates/default.htm"), testTemplate);
  WriteFile(root.File("config/quorvel/option.ini"), "[Option]\nBackupfile=0\nStrong=0\n");

  auto run = [&](const std::vector<std::string>& args) {
    // HOME is removed, so only XDG_CONFIG_HOME and XDG_DATA_HOME decide where the program looks.
    std::string command = "env -u HOME XDG_CONFIG_HOME='" + root.File("config") + "' XDG_DATA_HOME='" +
                          root.File("data") + "' '" + root.File("prefix/bin/quorvel-cli") + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " </dev/null >'" + root.File("out") + "' 2>'" + root.File("err") + "'";
    const int status = std::system(command.c_str());
    return CliResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(root.File("out")),
                     ReadFile(root.File("err"))};
  };

  CliResult result = run({"--version"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The user's data templates are listed before the shipped ones, which is the search order the
  // lock runs below depend on.
  EXPECT_EQ(result.out, "quorvel-cli " QUORVEL_VERSION "\nsettings: " + root.File("config/quorvel/option.ini") +
                            "\ntemplates: " + root.File("data/quorvel/templates/") +
                            "\ntemplates: " + root.File("prefix/share/quorvel/templates/") + "\n");

  // default.htm is taken from the user's data folder, since the shipped one is unusable;
  // Backupfile=0 comes from the XDG option.ini.
  result = run({"lock", "-u", "alice:pw", dir.File("site/index.html")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/index.html")), "alice", "pw"), "<p>index</p>");
  EXPECT_FALSE(Exists(dir.File("site/index.html.bak"))) << "Backupfile=0 from the XDG settings file";

  // shipped.htm exists only under prefix/share, so it is found after the user's folder lacks it.
  result = run({"lock", "-u", "alice:pw", "--template", "shipped.htm", dir.File("site/about.htm")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(OpenLockedPage(ReadFile(dir.File("site/about.htm")), "alice", "pw"), "<p>about</p>");
}

}  // namespace
}  // namespace quorvel

// What quorvel-cli says to a command line it cannot use, and its help: the
// exact words and exit statuses scripts and users see.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/cli/cli_runner.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;

// Splits a line at runs of whitespace. An empty line gives an empty vector, which is how the first
// case runs the CLI with no arguments at all.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Each command line names a settings file of the test's own right after
// its command, so that none could read the build's option.ini should it
// get past the option checks.
std::vector<std::string> WithSettings(std::vector<std::string> args, const std::string& settings) {
  // Only these words count as commands. Any other first word, such as 'frobnicate', gets no
  // settings option, so its error is the one the CLI prints for that word as written.
  static const std::set<std::string> kCommands = {"lock", "unlock", "share", "recover", "create", "show"};
  std::size_t at = 0;
  // Under project, the command is the second word. 'project create p.qvp' becomes 'project create
  // --settings PATH p.qvp', while plain 'project' or 'project frob' is left unchanged.
  if (!args.empty() && args[0] == "project") at = 1;
  if (at < args.size() && kCommands.count(args[at])) {
    // The pair goes directly after the command word and before every option of the case, so the
    // case's own options keep their order. 'lock -u a:b site' becomes 'lock --settings PATH -u a:b
    // site', and 'lock --bogus --help' still meets --bogus first.
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, {"--settings", settings});
  }
  return args;
}

// Every case must exit with status 2, print nothing on standard output, and print exactly one
// error line after the program name, followed by the same hint line.
TEST(CliUsageTest, BadCommandLinesAreNamedExactlyAndExitWithTwo) {
  // args is one line to be split by Words. message is the error text alone; the loop adds the
  // program prefix and the hint line.
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "missing command (lock or unlock)"},
      {"frobnicate x", "unknown command 'frobnicate' (expected lock, unlock, project, share or recover)"},
      {"project", "project needs create or show"},
      {"project frob", "unknown project command 'frob' (expected create or show)"},
      {"project --help", "unknown project command '--help' (expected create or show)"},
      {"project create", "no project FILE given"},
      {"project show a.qvp b", "project show takes one FILE"},
      {"lock", "no PATH given"},
      {"lock --bogus site", "unknown option --bogus"},
      {"lock -r=1 site", "unknown option -r=1"},
      {"lock -ra:b site", "unknown option -ra:b"},
      {"lock -5 site", "unknown option -5"},
      // An error before -h is reported; after it, it is not reached.
      {"lock --bogus --help", "unknown option --bogus"},
      {"lock -u", "option -u needs a value"},
      {"lock --user", "option --user needs a value"},
      {"lock -u a:b --template", "option --template needs a value"},
      // The word after an option is its value, whatever it looks like.
      {"lock -u --help", "no PATH given"},
      {"unlock --project", "option --project needs a value"},
      {"lock --strong=yes -u a:b site", "option --strong takes no value"},
      {"lock --no-backup= -u a:b site", "option --no-backup takes no value"},
      {"project show --show-passwords=1 p.qvp", "option --show-passwords takes no value"},
      {"lock -u a:b --threads 0 site", "option --threads needs a number from 1 to 64"},
      {"lock -u a:b --threads two site", "option --threads needs a number from 1 to 64"},
      {"lock -u a:b --threads 65 site", "option --threads needs a number from 1 to 64"},
      {"lock -u a:b --threads= site", "option --threads needs a number from 1 to 64"},
      {"lock -u a:b --iterations 99999 site", "--iterations needs a number from 100000 to 10000000"},
      {"lock -u a:b --iterations 10000001 site", "--iterations needs a number from 100000 to 10000000"},
      {"lock -u a:b --iterations abc site", "--iterations needs a number from 100000 to 10000000"},
      {"lock -u a:b --iterations 99999999999 site", "--iterations needs a number from 100000 to 10000000"},
      {"unlock --template t site", "option --template applies to lock and project create only"},
      {"unlock --no-backup site", "option --no-backup applies to lock and project create only"},
      {"unlock --strong=1 site", "option --strong applies to lock and project create only"},
      {"project show --user a p.qvp", "option --user applies to lock, project create, share and recover only"},
      {"project show -r p.qvp", "option -r applies to lock, unlock, project create and recover only"},
      {"share -r -u a:b http://x/", "option -r applies to lock, unlock, project create and recover only"},
      {"lock --show-passwords site", "option --show-passwords applies to project show only"},
      {"unlock --threads 2 site", "option --threads applies to lock only"},
      {"unlock --no-assets site", "option --no-assets applies to lock and project create only"},
      {"lock --page p site", "option --page applies to share only"},
      {"lock --link n site", "option --link applies to share only"},
      {"unlock --links-file f site", "option --links-file applies to lock and share only"},
      {"recover --share-link a -u a:b site", "option --share-link applies to lock only"},
      {"recover --users-file f site", "option --users-file applies to lock and project create only"},
      {"recover --backup-dir d -u a:b site", "option --backup-dir applies to lock and unlock only"},
      {"project create p.qvp --project q.qvp", "option --project applies to lock and unlock only"},
      {"lock --share-link bad! --links-file f -u a:b site",
       "a share link's NAME is 1 to 64 letters, digits, '.', '_' or '-'"},
      {"lock --share-link a --share-link a --links-file f -u a:b site", "share link a given twice"},
      {"lock --share-link a -u a:b site",
       "--share-link needs --links-file FILE, where the links' keys are kept for share"},
      {"share --link a --links-file f", "no URL given"},
      {"share --link a http://x/", "--link needs --links-file FILE, the file lock kept the link's key in"},
      {"share --link bad! --links-file f http://x/", "a share link's NAME is 1 to 64 letters, digits, '.', '_' or '-'"},
      {"share --link a -u b:c --links-file f http://x/", "give either --link NAME or an account, not both"},
      {"share --links-file f -u a:b http://x/", "--links-file goes with --link NAME"},
      {"share http://x/", "give one account with -u ID[:PASSWORD], or --single-password"},
      {"share -u a:b -u c:d http://x/", "give one account with -u ID[:PASSWORD], or --single-password"},
      {"share --single-password --password-file p --password-stdin http://x/",
       "give either --password-file or --password-stdin, not both"},
      {"share -u a:b", "no URL given"},
      {"share -u a:b http://x/ http://y/", "share takes one URL"},
      {"recover -u a --password-file p site", "--password-file needs --single-password"},
      {"recover -u a:b", "no PATH given"},
      {"recover --single-password -u a:b site", "give one account with -u ID[:PASSWORD], or --single-password"},
      {"lock --password-file p --password-stdin --single-password site",
       "give either --password-file or --password-stdin, not both"},
      {"lock --single-password -u a:b site", "--single-password cannot be combined with -u or --users-file"},
      {"lock --password-file p -u a:b site", "--password-file needs --single-password"},
      {"project create p.qvp --single-password --users-file u.txt",
       "--single-password cannot be combined with -u or --users-file"},
      {"lock --templates-dir= -u a:b site", "option --templates-dir needs a folder name"},
      {"lock --settings= -u a:b site", "option --settings needs a file name"},
      {"unlock --backup-dir= site", "option --backup-dir needs a folder name"},
      {"share --page= -u a:b http://x/", "option --page needs a file name"},
      {"lock --links-file= -u a:b site", "option --links-file needs a file name"},
  };
  TempDir dir;
  // The same path is added to every case that names a command, including 'lock --settings= ...',
  // where the case's own empty --settings comes after this one.
  const std::string settings = dir.File("option.ini");
  for (const Case& c : cases) {
    const std::vector<std::string> args = WithSettings(Words(c.args), settings);
    auto result = RunCli(args);
    // Streaming c.args names the failing command line in the test output, as each expectation in
    // this loop does.
    EXPECT_EQ(result.exitCode, 2) << c.args;
    // The whole of standard error is compared, so an extra line, a missing final newline or a
    // different prefix fails the case.
    EXPECT_EQ(result.err,
              std::string("quorvel-cli: ") + c.message + "\nTry 'quorvel-cli --help' for more information.\n")
        << c.args;
    EXPECT_EQ(result.out, "") << c.args;
  }
}

// Every form of help, global or after any command, must give exit status 0, the fixture's text on
// standard output and nothing on standard error.
TEST(CliUsageTest, EveryWayOfAskingForHelpPrintsTheSameText) {
  const std::string help = ReadFile(std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/cli/help.txt");
  // Guards the fixture itself: were it empty, a CLI that printed nothing at all would match it.
  ASSERT_NE(help.find("Usage:\n"), std::string::npos);
  // 'lock --help=x' counts as help even though other flags given a value, such as --strong=yes,
  // are errors. 'project --help' is absent because the first test expects it to be refused as an
  // unknown project command.
  for (const char* args : {"--help", "-h", "help", "lock --help", "unlock -h", "project create --help",
                           "project show -h", "share --help", "recover --help", "lock --help=x",
                           // Help asked for before a fault is given.
                           "lock -u a:b --help --bogus"}) {
    // Only Words is applied, with no settings added, so each help line runs exactly as written.
    auto result = RunCli(Words(args));
    EXPECT_EQ(result.exitCode, 0) << args;
    EXPECT_EQ(result.out, help) << args;
    EXPECT_EQ(result.err, "") << args;
  }
}

}  // namespace
}  // namespace quorvel

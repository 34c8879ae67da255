// What quorvel-cli prints while a run goes on: each outcome as soon as it
// is final, the report's failures, runs stopped by a signal, and file names
// that hold control characters.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "platform/staging_files.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using testing::CliProcess;
using testing::Exists;
using testing::OpenLockedPage;
using testing::ReadFile;
using testing::RunCli;
using testing::RunCliInto;
using testing::TempDir;
using testing::WriteFile;

TEST(TerminalTextTest, ControlCharactersAreEscapedAndPrintableTextKept) {
  struct Case {
    std::string text;
    bool keepLineBreaks;
    std::string shown;
  };
  const Case cases[] = {
      {"plain/path index.html", false, "plain/path index.html"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.html", false, "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.html"},
      {"a\x1b]0;owned\x07.html", false, "a\\e]0;owned\\x07.html"},
      {"\x1b[2J\x1b[H", false, "\\e[2J\\e[H"},
      {"one\ntwo\tthree\rfour", false, "one\\ntwo\\tthree\\rfour"},
      {"one\ntwo\x1b", true, "one\ntwo\\e"},
      {std::string("nul\0x", 5), false, "nul\\x00x"},
      {"del\x7f", false, "del\\x7f"},
      {"c1 \xC2\x9B" "31m", false, "c1 \\u009b31m"},         // CSI as a character
      {"bidi \xE2\x80\xAElmth.exe", false, "bidi \\u202elmth.exe"},  // right-to-left override
      {"raw \x9B" "31m \xFF", false, "raw \\x9b31m \\xff"},    // not UTF-8
      {"overlong \xC0\xAF", false, "overlong \\xc0\\xaf"},
      {"cut \xE6\x97", false, "cut \\xe6\\x97"},
      {"surrogate \xED\xA0\x80", false, "surrogate \\xed\\xa0\\x80"},
      {"four \xF0\x9F\x94\x92", false, "four \xF0\x9F\x94\x92"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::TerminalText(c.text, c.keepLineBreaks), c.shown) << c.text;
}

class CliReportTest : public ::testing::Test {
 protected:
  CliReportTest() {
    ::mkdir(site.c_str(), 0755);
    WriteFile(settings, "");
  }

  // Compatible pages, which the tests read back with the minimal parser.
  std::vector<std::string> LockArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"lock",        "--settings", settings, "--templates-dir",
                                     testing::TestTemplatesFolder(), "--no-strong"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* folder = ::opendir(site.c_str())) {
      while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(folder);
    }
    return names;
  }

  TempDir dir;
  const std::string site = dir.File("site");
  const std::string settings = dir.File("option.ini");
};

// The outcome printed on `file`'s table row, or "" when it has none.
std::string PrintedOutcome(const std::string& out, const std::string& path) {
  const std::string marker = path + "  ";
  std::size_t at = out.find(marker);
  if (at == std::string::npos || out.find(marker, at + 1) != std::string::npos) return "";
  at += marker.size();
  return out.substr(at, out.find('\n', at) - at);
}

// A run stopped by SIGINT while it waits for a file another program holds:
// the files before it were committed and printed before the wait, the rest
// stay as they were, and every printed outcome is what the disk shows.
TEST_F(CliReportTest, SigintStopsAfterTheCommittedGroupAndThePrintedOutcomesAreTheFilesOnDisk) {
  constexpr int kFiles = 12, kHeld = 6;
  std::vector<std::string> paths;
  for (int k = 0; k < kFiles; ++k) {
    paths.push_back(site + "/page" + std::to_string(10 + k) + ".html");
    WriteFile(paths.back(), "<p>page " + std::to_string(k) + "</p>");
  }
  const int held = ::open(paths[kHeld].c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  CliProcess cli(LockArgs({"--threads", "2", "-u", "alice:pw", site}));
  // The group before the held file is committed and printed before the run
  // waits for it.
  ASSERT_TRUE(cli.ReadUntil(paths[kHeld - 1] + "  locked\n"));
  cli.Signal(SIGINT);
  testing::CliResult result = cli.Finish();
  ::close(held);

  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_NE(result.err.find("The run was cancelled."), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("Lock File(s) successfully!"), std::string::npos);
  for (int k = 0; k < kFiles; ++k) {
    const std::string original = "<p>page " + std::to_string(k) + "</p>";
    const std::string outcome = PrintedOutcome(result.out, paths[k]);
    const std::string onDisk = ReadFile(paths[k]);
    if (k < kHeld) {
      EXPECT_EQ(outcome, "locked") << paths[k] << "\n" << result.out;
      EXPECT_EQ(OpenLockedPage(onDisk, "alice", "pw"), original);
      EXPECT_EQ(ReadFile(paths[k] + ".bak"), original);
    } else {
      EXPECT_EQ(outcome, "cancelled") << paths[k] << "\n" << result.out;
      EXPECT_EQ(onDisk, original);
      EXPECT_FALSE(Exists(paths[k] + ".bak"));
    }
  }
  for (const std::string& name : Names()) EXPECT_FALSE(platform::IsStagingFileName(name)) << name;

  // What was done is undone by an unlock of the files it printed as locked.
  std::vector<std::string> unlock = {"unlock"};
  unlock.insert(unlock.end(), paths.begin(), paths.begin() + kHeld);
  result = RunCli(unlock);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  for (int k = 0; k < kFiles; ++k) EXPECT_EQ(ReadFile(paths[k]), "<p>page " + std::to_string(k) + "</p>");
}

TEST_F(CliReportTest, AReportThatCannotBeWrittenFailsTheCommand) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  WriteFile(site + "/index.html", "<p>index</p>");
  // Each run does its work all the same; only its exit status says the
  // report was lost.
  testing::CliResult result = RunCliInto(LockArgs({"-u", "alice:pw", site}), "/dev/full");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("quorvel-cli: cannot write the report to standard output: No space left on device"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(OpenLockedPage(ReadFile(site + "/index.html"), "alice", "pw"), "<p>index</p>");

  result = RunCliInto({"unlock", site}, "/dev/full");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(ReadFile(site + "/index.html"), "<p>index</p>");

  result = RunCliInto({"--help"}, "/dev/full");
  EXPECT_EQ(result.exitCode, 1);
}

TEST_F(CliReportTest, FileNamesWithControlCharactersArePrintedEscaped) {
  const std::string name = "a\x1b]0;owned\x07.html";
  const std::string shown = "a\\e]0;owned\\x07.html";
  WriteFile(site + "/" + name, "<p>a</p>");
  WriteFile(site + "/" + name + ".bak", "not a copy");  // so that the path also shows in the closing message

  testing::CliResult result = RunCli(LockArgs({"-u", "alice:pw", site}));
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.out.find(shown + "  "), std::string::npos) << result.out;          // the name column
  EXPECT_NE(result.out.find(site + "/" + shown + "  failed: "), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(site + "/" + shown + ": failed: "), std::string::npos) << result.err;
  for (const std::string* printed : {&result.out, &result.err}) {
    EXPECT_EQ(printed->find('\x1b'), std::string::npos) << *printed;
    EXPECT_EQ(printed->find('\x07'), std::string::npos) << *printed;
  }

  ::unlink((site + "/" + name + ".bak").c_str());
  result = RunCli(LockArgs({"-u", "alice:pw", site + "/" + name}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  result = RunCli({"unlock", site + "/" + name});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, site + "/" + shown + ": restored\nUnlock File(s) OK!\n");
}

}  // namespace
}  // namespace quorvel

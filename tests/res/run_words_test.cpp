// The closing messages and notes of the runs, word for word: both front
// ends show these texts, and scripts read quorvel-cli's.
#include "res/strings/run_words.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Builds the report a finished run would give. Each not-done file adds one to the count slot
// indexed by its outcome's numeric value, so a list of one kFailed file and one kCancelled file
// raises those two slots by one each and leaves the others at zero.
RunEndReport EndOf(RunKind kind, std::size_t total, const std::vector<FileReport>& notDone) {
  RunEndReport report;
  report.kind = kind;
  report.total = total;
  report.notDone = notDone;
  for (const FileReport& file : notDone) ++report.counts[static_cast<std::size_t>(file.outcome)];
  return report;
}

// Each case pairs a report with its exact closing text, and its name is streamed into the failure
// so a mismatch points at its case. An empty list gives the bare success line. A cancelled file
// adds the cancellation line above the count. A missing backup puts its line first, followed by a
// blank line.
TEST(RunWords, ClosingMessageOfEachRun) {
  const FileReport failed{1, "/s/b.htm", FileOutcome::kFailed, "disk full"};
  const FileReport cancelled{2, "/s/c.htm", FileOutcome::kCancelled, ""};
  const FileReport noBackup{0, "/s/a.htm", FileOutcome::kNoBackup, ""};
  struct Case {
    const char* name;
    RunEndReport report;
    std::string text;
  } cases[] = {
      {"lock done", EndOf(RunKind::kLock, 3, {}), "Lock File(s) successfully!"},
      {"unlock done", EndOf(RunKind::kUnlock, 3, {}), "Unlock File(s) OK!"},
      {"recover done", EndOf(RunKind::kRecover, 3, {}), "Recover File(s) OK!"},
      {"lock failed", EndOf(RunKind::kLock, 3, {failed}),
       "1 of 3 file(s) were not locked:\n/s/b.htm: failed: disk full"},
      {"lock cancelled", EndOf(RunKind::kLock, 3, {failed, cancelled}),
       "The run was cancelled.\n2 of 3 file(s) were not locked:\n/s/b.htm: failed: disk full\n/s/c.htm: cancelled"},
      // Missing backups lead, before the cancellation.
      {"unlock without a backup, cancelled", EndOf(RunKind::kUnlock, 3, {noBackup, cancelled}),
       "The backup file(s) cannot be found!\n\nThe run was cancelled.\n2 of 3 file(s) were not unlocked:\n"
       "/s/a.htm: no backup\n/s/c.htm: cancelled"},
      {"recover failed", EndOf(RunKind::kRecover, 1, {{0, "/s/a.htm", FileOutcome::kFailed, "wrong password"}}),
       "1 of 1 file(s) were not recovered:\n/s/a.htm: failed: wrong password"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunEndText(c.report), c.text) << c.name;
}

// The literal "25 of 100" equals kMostListed + 5 only while kMostListed is 20, so this test also
// pins that limit: 20 files are listed and the other 5 are counted.
TEST(RunWords, ClosingMessageListsTheFirstFilesNotDoneAndCountsTheRest) {
  std::vector<FileReport> notDone;
  // The paths are /f0, /f1 and so on, with empty error text, so each line reads "path: failed"
  // with nothing after it.
  for (std::size_t i = 0; i < kMostListed + 5; ++i) notDone.push_back({i, "/f" + std::to_string(i), FileOutcome::kFailed, ""});
  const std::string text = RunEndText(EndOf(RunKind::kLock, 100, notDone));
  // rfind with position 0 returns 0 only when the text begins with the given string, so this
  // checks the head of the message.
  EXPECT_EQ(text.rfind("25 of 100 file(s) were not locked:\n/f0: failed\n", 0), 0u) << text;
  // The last listed file is number kMostListed - 1, followed by one line that counts the 5 left
  // out.
  const std::string last = "\n/f" + std::to_string(kMostListed - 1) + ": failed\n... and 5 more.";
  EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
  // The first file past the limit must not appear anywhere in the text.
  EXPECT_EQ(text.find("/f" + std::to_string(kMostListed) + ":"), std::string::npos) << text;
}

// Each note kind must carry its path into the text. kBackupsBesidePages is given an empty path,
// and its text names none.
TEST(RunWords, EachNoteNamesItsPath) {
  EXPECT_EQ(NoteText({RunNote::kSearchIndex, "/s/searchindex.js"}),
            "The search index /s/searchindex.js holds the text of the pages it indexes, readable by anyone: remove "
            "it before publishing, or build the site without search.");
  EXPECT_EQ(NoteText({RunNote::kBackupsBesidePages, ""}),
            "The .bak backups beside the pages are the unprotected originals: do not publish them with the site "
            "(quorvel-cli lock --backup-dir DIR keeps them outside it).");
  EXPECT_EQ(NoteText({RunNote::kNoFileLocks, "/net/s/a.htm"}),
            "File locks are not available where /net/s/a.htm is (a network share without its lock service?): a "
            "second run on the same files at the same time is caught only as each page takes its file's place.");
  EXPECT_EQ(NoteText({RunNote::kTextPagesKept, "/s/notes.txt.htm"}),
            "The pages of text files, such as /s/notes.txt.htm, are left in place: the text files themselves were "
            "never changed. Delete a page to stop publishing it.");
}

TEST(RunWords, RefusalsNameTheAccountReadably) {
  // The tab and the DEL byte in the user ID are expected back as the visible escapes \t and \x7F,
  // inside quotes.
  EXPECT_EQ(RefusalText({RunRefusal::kUserIdHasControl, "a\tb\x7f", 0, {}, {}}),
            "The user ID of user \"a\\tb\\x7F\" holds a line break or another control character!");
  EXPECT_EQ(RefusalText({RunRefusal::kPasswordTooLong, std::nullopt, 0, {}, {}}), "The password is longer than 128 bytes!");
  // The third field carries the iteration count, and the text shows it back: here 99, against the
  // allowed range.
  EXPECT_EQ(RefusalText({RunRefusal::kIterationsOutOfRange, std::nullopt, 99, {}, {}}),
            "The number of key derivation iterations (99) must be from 100000 to 10000000!");
}

}  // namespace
}  // namespace quorvel

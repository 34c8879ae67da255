/*
 * Turns the engine's report values into the English sentences a run shows: a phrase per file
 * outcome, a message per refusal and per note, a closing summary, and the labels of a progress
 * stage. RunEndText calls OutcomeText for each file it lists. RefusalText and NoteText use local
 * helpers that write a user ID readably or a byte count as a size. Every function builds a new
 * string from its arguments alone, and no state is kept between calls.
 */
#include "res/strings/run_words.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "engine/strong_format.h"

namespace quorvel {
namespace {

// A user ID as a message can show it: control characters written as
// escapes, so the message names the account readably.
// A size for reading: "900 bytes", "12 KB", "3.4 MB".
std::string SizeWords(std::uint64_t bytes) {
  // 32 bytes are ample: the bytes branch prints at most four digits, and the MB branch prints at
  // most 14 digits before the point even for the largest 64-bit value.
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    // Kilobytes round up, so a size never reads smaller than it is: 1025 bytes gives (1025 + 1023)
    // / 1024 = 2 KB, and 1048575 bytes gives 1024 KB.
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  } else {
    // Megabytes are a double division rounded to one decimal: 3565158 bytes / 1048576 gives "3.4
    // MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

// Writes line feed, carriage return and tab as named escapes, and any other byte below 0x20 or
// 0x7F as \xHH. Bytes from 0x80 up pass through unchanged, so UTF-8 letters in a name stay as they
// are; "bo" followed by byte 0x01 and "b" becomes bo\x01b.
std::string Printable(std::string_view userId) {
  std::string out;
  for (char c : userId) {
    // The unsigned view matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
    // negative and pass the < 0x20 test, and so be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      // "\xHH" needs five bytes with its terminator.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// With no user ID this gives an empty string, so the message reads "The password is empty!" with
// no name in it.
std::string OfUser(const RefusalReport& report) {
  return report.userId ? " of user \"" + Printable(*report.userId) + "\"" : std::string();
}

}  // namespace

std::string OutcomeText(FileOutcome outcome, const std::string& reason) {
  // "failed" is the starting value, so kFailed and any value that no case names both read
  // "failed".
  const char* text = "failed";
  switch (outcome) {
    case FileOutcome::kLocked: text = "locked"; break;
    case FileOutcome::kAlreadyProtected: text = "already protected"; break;
    case FileOutcome::kSkipped: text = "skipped"; break;
    case FileOutcome::kRestored: text = "restored"; break;
    case FileOutcome::kNoBackup: text = "no backup"; break;
    case FileOutcome::kPageKept: text = "page left in place"; break;
    case FileOutcome::kRecovered: text = "recovered"; break;
    case FileOutcome::kCancelled: text = "cancelled"; break;
    case FileOutcome::kFailed: break;
  }
  // A reason follows any outcome, not only a failure: kSkipped with reason "read-only" gives
  // "skipped: read-only".
  return reason.empty() ? std::string(text) : std::string(text) + ": " + reason;
}

std::string RefusalText(const RefusalReport& report) {
  switch (report.refusal) {
    case RunRefusal::kTemplateUnreadable: return "Template file cannot be opened!";
    case RunRefusal::kIterationsOutOfRange:
      // With 5 iterations this reads "The number of key derivation iterations (5) must be from "
      // followed by the two strong-format limits.
      return "The number of key derivation iterations (" + std::to_string(report.iterations) + ") must be from " +
             std::to_string(strong::kMinIterations) + " to " + std::to_string(strong::kMaxIterations) + "!";
    case RunRefusal::kShareLinksNeedStrong: return "Share links need pages in the strong format!";
    case RunRefusal::kNoPassword: return "No password!";
    case RunRefusal::kNoAccounts: return "No username/password in the user list!";
    case RunRefusal::kPasswordTooLong: return "The password" + OfUser(report) + " is longer than 128 bytes!";
    case RunRefusal::kPasswordEmpty: return "The password" + OfUser(report) + " is empty!";
    case RunRefusal::kUserIdHasControl:
      return "The user ID" + OfUser(report) + " holds a line break or another control character!";
    case RunRefusal::kPasswordHasControl:
      return "The password" + OfUser(report) + " holds a line break or another control character!";
    case RunRefusal::kTemplateWithoutPayload: return "The template has no \"%res\" placeholder for the page content!";
    case RunRefusal::kTemplateWithoutAccounts: return "The template has no \"%users\" placeholder for the accounts!";
    case RunRefusal::kAssetsNeedStrong: return "Protecting the site's assets needs pages in the strong format!";
    case RunRefusal::kAssetWorkerUnwritable:
      return "The asset service worker cannot be written to " + report.path +
             (report.reason.empty() ? std::string() : " (" + report.reason + ")") + "!";
    case RunRefusal::kSiteFolderUnreadable:
      return "The folder " + report.path + " cannot be read whole, so the site's other files cannot all be protected!";
    case RunRefusal::kAssetProtectedAlready:
      return report.path +
             " is protected already, by an earlier lock run whose site key only its pages hold: unlock that run (or "
             "recover it), then lock again!";
    case RunRefusal::kSiteTooWide:
      return "The pages' folders take in all of " + report.path +
             ", and protecting the site's other files would encrypt everything in it: keep the site in a folder of "
             "its own!";
  }
  // Reached only when the refusal holds a value that none of the cases name.
  return "The run cannot start!";
}

std::string RunEndText(const RunEndReport& report) {
  const char* verb = "locked";
  const char* allDone = "Lock File(s) successfully!";
  if (report.kind == RunKind::kUnlock) {
    verb = "unlocked";
    allDone = "Unlock File(s) OK!";
  } else if (report.kind == RunKind::kRecover) {
    verb = "recovered";
    allDone = "Recover File(s) OK!";
  }
  // When every file was done, only the short success line is returned, with no count or list.
  if (report.AllDone()) return allDone;
  std::string text;
  // The missing-backup line appears only for an unlock run with at least one kNoBackup outcome,
  // and it comes before the cancellation line.
  if (report.kind == RunKind::kUnlock && report.Count(FileOutcome::kNoBackup) > 0)
    text += "The backup file(s) cannot be found!\n\n";
  if (report.Count(FileOutcome::kCancelled) > 0) text += "The run was cancelled.\n";
  text += std::to_string(report.notDone.size()) + " of " + std::to_string(report.total) + " file(s) were not ";
  text += verb;
  text += ":";
  // The list stops at kMostListed: with 25 files not done, 20 lines are listed and then "... and 5
  // more." follows.
  const std::size_t listed = std::min(report.notDone.size(), kMostListed);
  for (std::size_t k = 0; k < listed; ++k) {
    const FileReport& file = report.notDone[k];
    text += "\n" + file.path + ": " + OutcomeText(file.outcome, file.reason);
  }
  if (report.notDone.size() > listed) text += "\n... and " + std::to_string(report.notDone.size() - listed) + " more.";
  return text;
}

std::string NoteText(const NoteReport& note) {
  switch (note.note) {
    case RunNote::kSearchIndex:
      return "The search index " + note.path +
             " holds the text of the pages it indexes, readable by anyone: remove it before publishing, or build "
             "the site without search.";
    case RunNote::kBackupsBesidePages:
      return "The .bak backups beside the pages are the unprotected originals: do not publish them with the site "
             "(quorvel-cli lock --backup-dir DIR keeps them outside it).";
    case RunNote::kNoFileLocks:
      return "File locks are not available where " + note.path +
             " is (a network share without its lock service?): a second run on the same files at the same time is "
             "caught only as each page takes its file's place.";
    case RunNote::kPagesWithoutSiteKey:
      return "Pages such as " + note.path +
             " were protected already, by an earlier run: a login on them does not open the assets this run "
             "protected. Unlock them and lock the folder again.";
    case RunNote::kAssetsEmbedded: {
      std::string text = "The pages carry encrypted copies of the images, styles and scripts they show, so that they "
                         "open from a file on disk too: " +
                         SizeWords(note.bytes) + " in all.";
      // The sentence about files left out of a page is added only when at least one file did not
      // fit.
      if (note.count > 0)
        text += " " + std::to_string(note.count) +
                " file(s) did not fit a page's budget and show only over http(s) (quorvel-cli lock --embed-limit "
                "SIZE sets it).";
      return text;
    }
    case RunNote::kTextPagesKept:
      return "The pages of text files, such as " + note.path +
             ", are left in place: the text files themselves were never changed. Delete a page to stop publishing "
             "it.";
    case RunNote::kAssetWorkerLeft:
      return "The asset worker script " + note.path +
             " serves no protected asset any more, but could not be removed: delete it by hand.";
  }
  // An empty string for a note value that no case names.
  return {};
}

std::string StageDoing(RunStage stage) {
  switch (stage) {
    case RunStage::kDerivingKeys: return "Making the key of each account";
    case RunStage::kLocking: return "Locking";
    case RunStage::kUnlocking: return "Unlocking";
    case RunStage::kRecovering: return "Recovering";
  }
  return {};
}

// Only kDerivingKeys counts accounts; every other stage counts files.
std::string StageCounted(RunStage stage) { return stage == RunStage::kDerivingKeys ? "accounts" : "files"; }

}  // namespace quorvel

/*
 * Turns a file's outcome into the short label a run shows for it, with the reason after a colon
 * when one is given.
 */
#include "engine/run_host.h"

namespace quorvel {

std::string OutcomeText(FileOutcome outcome, const std::string& reason) {
  // kFailed, like any value the switch does not list, keeps this label.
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
  // For example kNoBackup with reason "x" gives "no backup: x", and with an empty reason just "no
  // backup".
  return reason.empty() ? std::string(text) : std::string(text) + ": " + reason;
}

}  // namespace quorvel

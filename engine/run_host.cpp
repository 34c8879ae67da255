#include "engine/run_host.h"

namespace quorvel {

std::string OutcomeText(FileOutcome outcome, const std::string& reason) {
  switch (outcome) {
    case FileOutcome::kLocked: return "locked";
    case FileOutcome::kAlreadyProtected: return "already protected";
    case FileOutcome::kSkipped: return "skipped";
    case FileOutcome::kRestored: return "restored";
    case FileOutcome::kNoBackup: return "no backup";
    case FileOutcome::kRecovered: return "recovered";
    case FileOutcome::kCancelled: return "cancelled";
    case FileOutcome::kFailed: break;
  }
  return reason.empty() ? std::string("failed") : "failed: " + reason;
}

}  // namespace quorvel

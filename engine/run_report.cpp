#include "engine/run_report.h"

#include <algorithm>

namespace quorvel {

void RunReport::Add(const FileReport& report) {
  ++total_;
  if (!IsDone(report.outcome)) notDone_.push_back(report);
  host_.ReportFile(report);
}

bool RunReport::Any(FileOutcome outcome) const {
  return std::any_of(notDone_.begin(), notDone_.end(), [&](const FileReport& r) { return r.outcome == outcome; });
}

std::string RunReport::NotDoneText(std::string_view verb) const {
  std::string text;
  if (Any(FileOutcome::kCancelled)) text += "The run was cancelled.\n";
  text += std::to_string(notDone_.size()) + " of " + std::to_string(total_) + " file(s) were not ";
  text.append(verb);
  text += ":";
  const std::size_t listed = std::min(notDone_.size(), kMaxListed);
  for (std::size_t k = 0; k < listed; ++k)
    text += "\n" + notDone_[k].path + ": " + OutcomeText(notDone_[k].outcome, notDone_[k].reason);
  if (notDone_.size() > listed) text += "\n... and " + std::to_string(notDone_.size() - listed) + " more.";
  return text;
}

}  // namespace quorvel

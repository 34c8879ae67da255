/*
 * Counts each file's outcome into the closing report and hands it on to the host.
 */
#include "engine/run_report.h"

namespace quorvel {

void RunReport::Add(const FileReport& report) {
  ++end_.total;
  ++end_.counts[static_cast<std::size_t>(report.outcome)];
  if (!IsDone(report.outcome)) end_.notDone.push_back(report);
  host_.ReportFile(report);
}

}  // namespace quorvel

// The outcome of every file of a run: handed to the host as each becomes
// final, and summed up in the run's closing message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_host.h"

namespace quorvel {

class RunReport {
 public:
  explicit RunReport(RunHost& host) : host_(host) {}

  // Passes the report to the host and keeps the files not done.
  void Add(const FileReport& report);

  std::size_t total() const { return total_; }
  bool allDone() const { return notDone_.empty(); }
  bool Any(FileOutcome outcome) const;

  // "<n> of <total> file(s) were not <verb>:" and one line per file not
  // done ("<path>: <outcome>"), the first kMaxListed of them; after a
  // cancellation it starts with "The run was cancelled.".
  std::string NotDoneText(std::string_view verb) const;

  static constexpr std::size_t kMaxListed = 20;

 private:
  RunHost& host_;
  std::size_t total_ = 0;
  std::vector<FileReport> notDone_;
};

}  // namespace quorvel

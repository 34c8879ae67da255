// Ctrl-C, a closed terminal or a polite kill stop a run between files
// instead of in the middle of one: while a StopSignals object lives,
// SIGINT, SIGTERM and SIGHUP are only noted, and the run asks
// StopRequested() between files. A closed pipe on standard output
// (SIGPIPE) becomes a write error of the report instead of ending the
// process.
#pragma once

namespace quorvel::cli {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that asked the run to stop, or 0.
  static int Received();
};

// True once one of the signals has arrived.
inline bool StopRequested() { return StopSignals::Received() != 0; }

}  // namespace quorvel::cli

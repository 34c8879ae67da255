// The outcome of every file of a run: handed to the host as each becomes
// final, and summed up in the run's closing report.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/run_host.h"

namespace quorvel {

class RunReport {
 public:
  RunReport(RunHost& host, RunKind kind) : host_(host) { end_.kind = kind; }

  // Passes the report to the host and counts it.
  void Add(const FileReport& report);
  // Said once, after the closing report.
  void AddNote(RunNote note, std::string path = {}) { end_.notes.push_back({note, std::move(path)}); }
  void AddNote(NoteReport note) { end_.notes.push_back(std::move(note)); }

  std::size_t total() const { return end_.total; }
  bool allDone() const { return end_.AllDone(); }

  // Tells the host how the run ended.
  void Finish() { host_.ReportRunEnd(end_); }

 private:
  RunHost& host_;
  RunEndReport end_;
};

}  // namespace quorvel

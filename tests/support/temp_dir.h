// Test helpers: a fresh temporary folder removed with everything in it, file
// writing and reading shortcuts, and a RunHost that records what a run did.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/project_data.h"
#include "engine/run_host.h"
#include "res/strings/run_words.h"

namespace quorvel::testing {

class TempDir {
 public:
  TempDir();
  // In `base` instead of $TMPDIR or /tmp.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder with a trailing '/'.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// A folder in memory (/dev/shm) where there is one, else the usual one: for
// tests that make thousands of small runs, which a disk would slow down.
std::string MemoryTempBase();

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // fails the test when missing
bool Exists(const std::string& path);

// Writes `content` to `name` in `dir` and adds the file to `project`'s file
// list, as the Select Files page would. Returns the file's path.
std::string AddProjectFile(CProjectData& project, const TempDir& dir, const std::string& name,
                           const std::string& content);

class RecordingHost : public RunHost {
 public:
  // Each report is kept, and its words (as the window and quorvel-cli say
  // them) go into `messages`: the closing message, then its notes.
  void ReportRefusal(const RefusalReport& report) override {
    Called();
    refusals.push_back(report);
    messages.push_back(RefusalText(report));
  }
  void ReportRunEnd(const RunEndReport& report) override {
    Called();
    ends.push_back(report);
    messages.push_back(RunEndText(report));
    for (const NoteReport& note : report.notes) messages.push_back(NoteText(note));
  }
  void ShowProgress() override { Event("show"); }
  void HideProgress() override { Event("hide"); }
  void SetProgressRange(int lowest, int highest) override {
    Event("range " + std::to_string(lowest) + ".." + std::to_string(highest));
  }
  void SetProgressPosition(int position) override {
    Event("pos " + std::to_string(position));
    this->position = position;
  }
  void SetProgressStage(RunStage stage) override {
    Event("stage " + StageDoing(stage) + " (" + StageCounted(stage) + ")");
  }
  void ClearResultRows() override {
    Event("clear");
    rows.clear();
  }
  void ReportFile(const FileReport& report) override {
    Called();
    reports.push_back(report);
    if (report.row) rows.push_back(*report.row);
  }
  void ReportFormat(const FormatReport& report) override {
    Called();
    formats.push_back(report);
  }
  bool CancelRequested() override {
    Called();
    return cancelWhen && cancelWhen(*this);
  }

  // The threads that called the host.
  std::set<std::thread::id> callers() const {
    std::lock_guard<std::mutex> lock(*callersMutex_);
    return callers_;
  }

  // The outcome reported for `path` (the last one when named twice).
  const FileReport* ReportOf(const std::string& path) const;
  std::vector<FileOutcome> Outcomes() const;

  std::vector<std::string> messages;
  std::vector<RefusalReport> refusals;
  std::vector<RunEndReport> ends;
  std::vector<std::string> events;
  std::vector<FileItem> rows;
  std::vector<FileReport> reports;
  std::vector<FormatReport> formats;
  int position = 0;  // the last progress position set
  // Asked between files: true cancels the run there.
  std::function<bool(const RecordingHost&)> cancelWhen;

 private:
  void Called() {
    std::lock_guard<std::mutex> lock(*callersMutex_);
    callers_.insert(std::this_thread::get_id());
  }
  void Event(std::string text) {
    Called();
    events.push_back(std::move(text));
  }

  // (shared, so that hosts can still be assigned)
  std::shared_ptr<std::mutex> callersMutex_ = std::make_shared<std::mutex>();
  std::set<std::thread::id> callers_;
};

}  // namespace quorvel::testing

namespace quorvel {

// Readable test failures for outcomes and reports.
inline void PrintTo(FileOutcome outcome, std::ostream* out) { *out << OutcomeText(outcome, ""); }
inline void PrintTo(const FileReport& report, std::ostream* out) {
  *out << report.index << " " << report.path << ": " << OutcomeText(report.outcome, report.reason);
}

}  // namespace quorvel

// What a lock or unlock run needs from whoever starts it: the window, the
// command-line companion, or a test that records what happened.
//
// A run may be started on a worker thread: it calls its host only from the
// thread that called RunLock/RunUnlock, in file order, and keeps no state of
// its own between runs. A host that drives a window forwards the calls to
// the window's thread (queued signals) and answers CancelRequested() from a
// flag the window sets.
#pragma once

#include <cstddef>
#include <string>

#include "engine/page_format.h"
#include "engine/project_data.h"

namespace quorvel {

// How one file of a run ended. Every file of a run that reaches its file
// loop gets exactly one report.
enum class FileOutcome {
  kLocked,            // lock: the protected page is in place ("locked")
  kAlreadyProtected,  // lock: the file is already one of our pages; left alone
  kSkipped,           // lock: nothing to protect (an empty file); left alone
  kRestored,          // unlock: the original is back from its backup
  kNoBackup,          // unlock: no backup of this file was found; left alone
  kPageKept,          // unlock: the page of a text file, left in place by design
                      // (the text file itself was never changed)
  kRecovered,         // recover: what was locked is back, read out of the page
  kCancelled,         // the run was cancelled before this file; left alone
  kFailed,            // not done; `reason` says why; the file is as it was
};

// "locked", "already protected", "skipped", "restored", "no backup",
// "page left in place", "recovered", "cancelled", or "failed: <reason>";
// a reason given with any other outcome follows it after ": ".
std::string OutcomeText(FileOutcome outcome, const std::string& reason);

// True for the outcomes that leave the file done as the user asked.
inline bool IsDone(FileOutcome outcome) {
  return outcome == FileOutcome::kLocked || outcome == FileOutcome::kRestored || outcome == FileOutcome::kRecovered ||
         outcome == FileOutcome::kAlreadyProtected || outcome == FileOutcome::kSkipped ||
         outcome == FileOutcome::kPageKept;
}

struct FileReport {
  std::size_t index = 0;  // row of CProjectData::files
  std::string path;       // that row's path
  FileOutcome outcome = FileOutcome::kFailed;
  std::string reason;     // why (for kFailed always): short, human-readable, no trailing period
};

// The page format a lock run writes. A template without the "%bstrong"
// placeholder cannot make strong pages: when they were asked for, the run
// writes compatible pages instead and says why here.
struct FormatReport {
  PageFormat format = PageFormat::kStrong;
  bool templateCannotMakeStrong = false;
  std::string templateName;  // the template the run reads
};

class RunHost {
 public:
  virtual ~RunHost() = default;

  // A message box with the caption "Quorvel", exclamation icon and OK.
  virtual void ShowMessage(const std::string& text) = 0;

  virtual void ShowProgress() {}
  virtual void HideProgress() {}
  virtual void SetProgressRange(int /*lowest*/, int /*highest*/) {}
  virtual void SetProgressPosition(int /*position*/) {}
  // What the count that follows is about: what is being done ("Making the
  // key of each account", "Locking", "Unlocking") and what is counted, in
  // the plural ("accounts", "files"). Called before the SetProgressRange
  // that starts the count.
  virtual void SetProgressStage(const std::string& /*doing*/, const std::string& /*counted*/) {}

  // The result list that mirrors CProjectData::lockedFiles.
  virtual void ClearResultRows() {}
  virtual void AppendResultRow(const FileItem& /*row*/) {}
  virtual void AutoSizeResultColumns() {}

  // Each file's outcome, once it is final (after its writes are on disk).
  virtual void ReportFile(const FileReport& /*report*/) {}

  // Polled between files; true stops the run there. Files already done stay
  // done (with their backups), the rest are reported as kCancelled.
  virtual bool CancelRequested() { return false; }

  // Lets the caller's window repaint between files.
  virtual void PumpEvents() {}

  // Told once by a lock run that is about to write pages, before its first
  // file. The host owns the words: a run of compatible pages is to be
  // followed by a warning of what they do not protect.
  virtual void ReportFormat(const FormatReport& /*report*/) {}

  // A note the run's report adds once, after its message: something about
  // the result the user should know before publishing it. Shown as a
  // message unless the host has a place of its own for notes.
  virtual void ShowNote(const std::string& text) { ShowMessage(text); }
};

}  // namespace quorvel

// The lock run: turns every file of the project into a protected page built
// from a template, keeping ".bak" copies when asked to.
//
// Whatever happens during a run (a full disk, a read-only folder, a crash,
// a second run on the same files), every file ends as either its original
// bytes or a complete protected page, every backup is a true copy of the
// original, and each file's outcome is reported. A run keeps no state
// outside its call, so runs on different projects may go on at once on
// different threads; runs over the same files wait for each other file by
// file.
#pragma once

#include "engine/lock_plan.h"
#include "engine/project_data.h"
#include "engine/run_host.h"

namespace quorvel {

enum class RunOutcome {
  kRefused,     // ended early with a message; no file touched
  kNoFiles,     // nothing to do; ended silently
  kCompleted,   // every file was done: "Lock File(s) successfully!" / "Unlock File(s) OK!"
  kIncomplete,  // some file was not done (failed, cancelled, or for unlock
                // without a backup); the closing message lists them
};

// Locks the files of `project` (the caller's snapshot: the run reads it at
// the start and writes only its `lockedFiles` and, for strong pages, its
// `keptKeys`, which a caller that works on a copy takes back). Reports
// every file through host.ReportFile, in file order, once its outcome is
// final, and appends a result row for it; stops between files when
// host.CancelRequested().
RunOutcome RunLock(CProjectData& project, RunHost& host, const LockEnvironment& environment);

}  // namespace quorvel

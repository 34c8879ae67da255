// The unlock run: puts each file back from the ".bak" copy a lock run made.
// Only a protected page or asset is replaced by its backup, and only a backup that
// belongs to it: a page that was never locked, or a text file changed since
// it was locked, is left alone and reported.
#pragma once

#include "engine/backup_place.h"
#include "engine/lock_run.h"
#include "engine/project_data.h"
#include "engine/run_host.h"
#include "platform/file_env.h"

namespace quorvel {

// Shows "Unlock File(s) OK!" (kCompleted) when every file was restored;
// otherwise (kIncomplete) "The backup file(s) cannot be found!" when a
// backup was missing, and the files not restored with their reasons.
// kNoFiles when the project has no files. Reports every file through
// host.ReportFile in file order; stops between files when
// host.CancelRequested().
RunOutcome RunUnlock(const CProjectData& project, RunHost& host);
// The same, with the backups where `backups` says (a lock run's backup
// folder).
RunOutcome RunUnlockFrom(const CProjectData& project, RunHost& host, const BackupPlace& backups);
// The same through the file layer `files`.
RunOutcome RunUnlockWith(const CProjectData& project, RunHost& host, platform::FileEnv& files,
                         const BackupPlace& backups = {});

}  // namespace quorvel

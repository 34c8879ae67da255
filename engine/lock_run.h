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

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup_place.h"
#include "engine/project_data.h"
#include "engine/run_host.h"
#include "engine/strong_format.h"
#include "platform/file_env.h"

namespace quorvel {

enum class RunOutcome {
  kRefused,     // ended early with a message; no file touched
  kNoFiles,     // nothing to do; ended silently
  kCompleted,   // every file was done: "Lock File(s) successfully!" / "Unlock File(s) OK!"
  kIncomplete,  // some file was not done (failed, cancelled, or for unlock
                // without a backup); the closing message lists them
};

struct LockEnvironment {
  // The multi-user template folder, with its trailing '/'; single-password
  // templates are in its "singlepassword/" sub-folder. Normally the
  // application folder + "templates/".
  std::string templatesFolder;
  // Where backups go (with the backup option on): beside each file unless
  // a backup folder is set.
  BackupPlace backups;
  // The file layer the run works through; null for the local file system.
  platform::FileEnv* files = nullptr;
  // Threads that read, cipher and encode files: 0 for one per core, 1 for
  // all the work on the thread that calls the run.
  std::size_t threads = 0;
  // The keys of the share links the pages list, each an account of its
  // own with no password; strong pages only.
  std::vector<strong::Key> shareLinks;
};

// The default environment: the template folder platform::LocateToolPaths
// names when nothing is chosen explicitly.
LockEnvironment DefaultLockEnvironment();

// Path of the template the project's mode selects, or "" when the name is
// not a plain file name (empty, ".", "..", or holding a '/').
std::string TemplatePath(const CProjectData& project, const std::string& templatesFolder);

// The format a lock run of `project` writes with a template of the text
// `templateText`: strong when the options ask for it and the template has
// the "%bstrong" placeholder its script needs, else compatible.
FormatReport PageFormatFor(const CProjectData& project, std::string_view templateText);

// The same for the template a lock run would read now; when it cannot be
// read (the run would refuse to start), the format the options ask for.
FormatReport PlannedPageFormat(const CProjectData& project, const LockEnvironment& environment);

// Locks the files of `project` (the caller's snapshot: the run reads it at
// the start and writes only its `lockedFiles`). Reports every file through
// host.ReportFile, in file order, once its outcome is final, and appends a
// result row for it; stops between files when host.CancelRequested().
RunOutcome RunLock(CProjectData& project, RunHost& host, const LockEnvironment& environment);

}  // namespace quorvel

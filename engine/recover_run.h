// The recover run: for publishers whose backups are gone, turns protected
// pages of either format back into what was locked, with one account's
// user ID and password. A page is replaced by its original; a page made of
// a text file (NAME.txt.htm) gives back NAME.txt beside it, as UTF-8 text,
// and is itself left in place, as an unlock run leaves it. Files are
// written as the other runs write them: a staging file beside the target,
// flushed, then renamed into place, so a file is always whole, and nothing
// is written for a page the account does not open.
#pragma once

#include <string>
#include <vector>

#include "engine/lock_run.h"
#include "engine/project_data.h"
#include "engine/run_host.h"
#include "platform/file_env.h"

namespace quorvel {

struct RecoverAccount {
  std::string userId;
  std::string password;
};

// Shows "Recover File(s) OK!" (kCompleted) when every file was recovered,
// otherwise the files not recovered with their reasons (kIncomplete);
// kNoFiles for an empty list. Reports every file through host.ReportFile in
// file order; stops between files when host.CancelRequested(). `env` null
// means the local file system.
RunOutcome RunRecover(const std::vector<FileItem>& files, const RecoverAccount& account, RunHost& host,
                      platform::FileEnv* env = nullptr);

}  // namespace quorvel

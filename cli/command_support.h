// What the quorvel-cli commands share: their exit statuses, the usage error
// a command throws for a command line it finds unusable before it changed
// anything, and the steps that make a project from a command line (the
// project or settings to start from, the files the PATHs name, the accounts
// and passwords, where backups go), and how a run ends on the console.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/console_host.h"
#include "engine/backup_place.h"
#include "engine/lock_run.h"
#include "engine/project_data.h"
#include "platform/tool_paths.h"

namespace quorvel::cli {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
// A run stopped by SIGINT, SIGTERM or SIGHUP after the files in hand.
constexpr int kExitStopped = 130;

// Printed as "quorvel-cli: <what>" with exit status kExitUsage.
class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The project a command starts from (StartingProject in
// project_commands.h), its warnings printed; nullopt, after saying why,
// when the project file cannot be loaded.
std::optional<CProjectData> StartProject(const CliOptions& options, const platform::ToolPaths& paths);

// The PATHs given, folders expanded to their pages, as absolute paths,
// replace the files of `project`; without PATHs it keeps its own. Throws
// UsageError for a PATH that is not there, or a folder that cannot be read
// whole.
void TakePaths(const CliOptions& options, CProjectData& project);
// The protected assets (asset_format.h) in the folder PATHs (and with -r
// their sub-folders), in the order of a folder scan: what an unlock or a
// recover of those folders puts back besides their pages. Without PATHs,
// those of the site of a project's own `pages` (ProjectSiteRoots).
// UsageError for a folder that cannot be read whole.
std::vector<FileItem> ProtectedAssetsIn(const CliOptions& options, const std::vector<FileItem>& pages);

// The folders the site of a project's own pages covers, with their
// sub-folders, as the window takes them: those that hold the pages
// (asset::SiteRootsOf).
std::vector<std::string> ProjectSiteRoots(const std::vector<FileItem>& pages);

// The user's home folder ($HOME; empty when unset), which a site never
// takes in whole (asset::IsTooWideForSite).
std::string HomeFolder();

// The option flags, and the accounts or shared password given (which then
// replace those of the project), over `project`. Passwords not on the
// command line are read from their files, standard input or the terminal.
void TakeLockFlags(const CliOptions& options, CProjectData& project);

// The one account share and recover take: -u, or the single password.
UserItem OneAccount(const CliOptions& options);

// Backups in --backup-dir keep each file's whole path below that folder;
// the PATHs given are where an earlier version's backups are looked for.
// Without --backup-dir, the backup folder a project saved by the window
// names.
BackupPlace BackupPlaceOf(const CliOptions& options, const CProjectData& project);

// The exit status of a run that ended with `outcome`.
int RunExit(RunOutcome outcome);

// How an unlock or recover run ends on the console: `noFiles` on standard
// error when there were none; else the run's messages (on standard error
// when files were not done) and its notes, and the exit status of RunExit.
int EndRun(ConsoleHost& host, RunOutcome outcome, const char* noFiles);

}  // namespace quorvel::cli

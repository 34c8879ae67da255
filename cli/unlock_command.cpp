// quorvel-cli unlock: puts the pages the PATHs (or a project) name back
// from their backups.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/console_host.h"
#include "cli/run_printer.h"
#include "cli/stop_signals.h"
#include "engine/unlock_run.h"

namespace quorvel::cli {
namespace {

// The "unlock" subcommand: its options are registered in the constructor, and its positional words
// are read in Finish.
class UnlockCommand : public CliCommand {
 public:
  UnlockCommand() : CliCommand(Command::kUnlock, "unlock") {
    AddRecursive();
    AddSettings();
    AddBackupDir();
    AddProject();
  }

  // Returns kExitRefused when StartProject yields no project. Otherwise the files TakePaths added,
  // with the assets of their folders appended, go to RunUnlockFrom. stopSignals and host stay in
  // scope until EndRun returns.
  int Run(const CliOptions& options, const platform::ToolPaths& paths) const override {
    std::optional<CProjectData> started = StartProject(options, paths);
    if (!started) return kExitRefused;
    CProjectData& project = *started;
    TakePaths(options, project);
    // A folder's assets go back with its pages.
    for (FileItem& asset : ProtectedAssetsIn(options, project.files)) project.files.push_back(std::move(asset));

    StopSignals stopSignals;
    ConsoleHost host(stdout, RunPrinter::Layout::kOutcomes, project.files);
    return EndRun(host, RunUnlockFrom(project, host, BackupPlaceOf(options, project)), "No files to unlock.\n");
  }

 private:
  // Every positional word becomes a PATH. With no PATH, a project file must be given; otherwise
  // the returned text is the error message.
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    options.paths = std::move(words);
    if (options.paths.empty() && !options.projectFile) return "no PATH given";
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<CliCommand> MakeUnlockCommand() { return std::make_unique<UnlockCommand>(); }

}  // namespace quorvel::cli

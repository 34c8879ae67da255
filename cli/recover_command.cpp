// quorvel-cli recover: turns the pages the PATHs name back into the
// originals with an account's password, without backups.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/console_host.h"
#include "cli/run_printer.h"
#include "cli/stop_signals.h"
#include "engine/recover_run.h"

namespace quorvel::cli {
namespace {

class RecoverCommand : public CliCommand {
 public:
  RecoverCommand() : CliCommand(Command::kRecover, "recover") {
    AddRecursive();
    AddCredentials(/*usersFile=*/false);
    AddSettings();
  }

  int Run(const CliOptions& options, const platform::ToolPaths& /*paths*/) const override {
    CProjectData project;
    TakePaths(options, project);
    // A folder's assets come back too, first: their key is read from the
    // pages, which must still be there when an asset is.
    std::vector<FileItem> files = ProtectedAssetsIn(options, project.files);
    files.insert(files.end(), project.files.begin(), project.files.end());
    project.files = std::move(files);
    const UserItem account = OneAccount(options);
    StopSignals stopSignals;
    ConsoleHost host(stdout, RunPrinter::Layout::kOutcomes, project.files);
    return EndRun(host, RunRecover(project.files, {account.userId, account.password}, host),
                  "No files to recover.\n");
  }

 private:
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    options.paths = std::move(words);
    if (std::optional<std::string> problem = CheckOneAccount(options)) return problem;
    if (options.paths.empty()) return "no PATH given";
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<CliCommand> MakeRecoverCommand() { return std::make_unique<RecoverCommand>(); }

}  // namespace quorvel::cli

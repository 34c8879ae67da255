// quorvel-cli lock: protects the pages the PATHs (or a project) name.
#include <algorithm>
#include <cstdio>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/console_host.h"
#include "cli/policy_note.h"
#include "cli/project_commands.h"
#include "cli/run_printer.h"
#include "cli/stop_signals.h"
#include "engine/asset_selection.h"
#include "engine/site_selection.h"
#include "engine/lock_run.h"
#include "engine/share_links.h"
#include "persist/project_file.h"
#include "persist/template_catalogue.h"
#include "platform/file_system.h"
#include "res/strings/run_words.h"

namespace quorvel::cli {
namespace {

constexpr std::size_t kMostThreads = 64;

std::optional<std::size_t> ParseThreads(const std::string& text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::size_t threads = std::stoul(text);
  if (threads < 1 || threads > kMostThreads) return std::nullopt;
  return threads;
}

// What a lock does with the site's files that are not pages: as the
// command line says, else as the project says; a lock without a project
// protects them only with --assets (the window's option.ini does not
// decide it). --public and --embed-limit replace the project's patterns
// and limit.
struct AssetChoice {
  bool protect = false;
  std::vector<std::string> publicPatterns;
  std::uint64_t embedBudget = asset::kDefaultEmbedBudget;
};

AssetChoice ChooseAssets(const CliOptions& options, const CProjectData& project) {
  AssetChoice choice;
  const bool fromProject = options.projectFile.has_value();
  choice.protect = options.assets.value_or(fromProject && project.options.protectAssets);
  if (!options.publicPatterns.empty()) {
    choice.publicPatterns = options.publicPatterns;
  } else if (fromProject) {
    choice.publicPatterns = asset::SplitPublicPatterns(project.options.publicFiles);
  }
  if (options.embedLimit) {
    choice.embedBudget = *options.embedLimit;
  } else if (fromProject) {
    choice.embedBudget = project.options.embedBudget;
  }
  if (!choice.protect) {
    // Said of a project that does not protect its assets; a command line
    // without a project or with --no-assets was refused before.
    const char* because = ": the project does not protect its assets";
    if (!options.publicPatterns.empty()) throw UsageError(std::string("--public needs --assets") + because);
    if (options.embedLimit) throw UsageError(std::string("--embed-limit needs --assets") + because);
  }
  return choice;
}

void PrintRefusal(const RefusalReport& report) { PrintLines(stderr, RefusalText(report)); }

// The site of a lock that protects assets: the folder PATHs given (with
// -r their sub-folders), or without PATHs the folders of the project's
// pages with their sub-folders, as the window chooses it. Their files that
// are neither pages nor kept public are its assets. False (after a
// message) when the site cannot be locked whole; true with `site` unset
// when none of a project's folders is there, which the run then reports
// page by page. Throws UsageError for PATHs that name no folder, or one
// that cannot be read whole.
bool SelectSite(const CliOptions& options, const AssetChoice& assets, const CProjectData& project,
                const BackupPlace& backups, std::optional<asset::AssetSite>& site) {
  asset::AssetRules rules;
  rules.publicPatterns = assets.publicPatterns;
  for (const FileItem& file : project.files) rules.pagePaths.push_back(file.path);
  if (!backups.Beside()) rules.skippedFolders.push_back(backups.folder);
  const bool projectSite = options.paths.empty();
  const std::vector<std::string> roots = projectSite ? ProjectSiteRoots(project.files) : options.paths;
  const std::string home = HomeFolder();
  for (const std::string& root : roots) {
    if (asset::IsTooWideForSite(root, home)) {
      PrintRefusal({RunRefusal::kSiteTooWide, std::nullopt, 0, root, {}});
      return false;
    }
  }
  asset::SiteChoice choice = asset::ChooseSite(roots, projectSite || options.recursive, rules);
  switch (choice.problem) {
    case asset::SiteProblem::kNone: break;
    case asset::SiteProblem::kFolderUnreadable: throw UsageError("cannot read folder " + choice.path);
    case asset::SiteProblem::kNoFolder:
      if (projectSite) return true;
      if (options.assets.value_or(false))
        throw UsageError("--assets needs a folder PATH, whose other files it protects");
      throw UsageError("the project protects the site's other files, which needs a folder PATH holding them "
                       "(or --no-assets)");
    case asset::SiteProblem::kProtectedAlready:
      PrintLines(stderr,
                 choice.path + " is protected already, by an earlier lock run whose site key only its pages hold: "
                               "unlock that run (or recover it), then lock with --assets again",
                 "quorvel-cli: ");
      return false;
  }
  site = std::move(choice.site);
  return true;
}

class LockCommand : public CliCommand {
 public:
  LockCommand() : CliCommand(Command::kLock, "lock") {
    AddRecursive();
    AddCredentials(/*usersFile=*/true);
    AddPageOptions();
    AddValue(
        "--share-link",
        [this](const std::string& name) {
          CheckShareLinkName(name);
          std::vector<std::string>& links = options().shareLinks;
          if (std::find(links.begin(), links.end(), name) != links.end())
            throw BadValue("share link " + name + " given twice");
          links.push_back(name);
        },
        /*repeatable=*/true);
    AddLinksFile();
    AddSettings();
    AddBackupDir();
    AddValue("--threads", [this](const std::string& text) {
      const std::optional<std::size_t> threads = ParseThreads(text);
      if (!threads) throw BadValue("option --threads needs a number from 1 to " + std::to_string(kMostThreads));
      options().threads = *threads;
    });
    AddAssetOptions();
    AddProject();
  }

  int Run(const CliOptions& options, const platform::ToolPaths& paths) const override;

 private:
  int LockProject(const CliOptions& options, CProjectData& project, const platform::ToolPaths& paths) const;

  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    options.paths = std::move(words);
    if (!options.shareLinks.empty() && !options.linksFile)
      return "--share-link needs --links-file FILE, where the links' keys are kept for share";
    // A project may protect its assets; it is read later.
    if (!options.assets.value_or(options.projectFile.has_value())) {
      if (!options.publicPatterns.empty()) return "--public needs --assets";
      if (options.embedLimit) return "--embed-limit needs --assets";
    }
    // A project brings its own files.
    if (options.paths.empty() && !options.projectFile) return "no PATH given";
    return CheckLockCredentials(options);
  }
};

int LockCommand::Run(const CliOptions& options, const platform::ToolPaths& paths) const {
  std::optional<CProjectData> started = StartProject(options, paths);
  if (!started) return kExitRefused;
  CProjectData& project = *started;
  TakePaths(options, project);
  TakeLockFlags(options, project);

  // A strong lock of a project's own accounts keeps the keys it made in the
  // project file, as the window does, so that the next lock of the same
  // accounts need not make them again. Keys made for accounts given on the
  // command line are not the project's and stay out of it.
  const strong::KeptKeys keptBefore = project.keptKeys;
  int status = LockProject(options, project, paths);
  if (!options.projectFile || HasCredentialFlags(options) || project.keptKeys == keptBefore) return status;
  const ProjectFileResult saved = SaveKeptKeys(project.keptKeys, *options.projectFile);
  if (!saved.ok) {
    PrintLines(stderr,
               "cannot keep the keys this run made in project " + *options.projectFile + ": " + saved.message +
                   " The next lock of these accounts makes them again.",
               "quorvel-cli: ");
    if (status == kExitOk) status = kExitRefused;
  }
  return status;
}

int LockCommand::LockProject(const CliOptions& options, CProjectData& project,
                             const platform::ToolPaths& paths) const {
  LockEnvironment environment;
  environment.templatePath = TemplatePathFor(project, paths);
  environment.backups = BackupPlaceOf(options, project);
  environment.threads = options.threads;

  // Share links keep the keys they had; new ones get keys of their own.
  std::vector<ShareLink> links;
  if (options.linksFile) {
    if (!options.shareLinks.empty() && !project.options.strongFormat)
      throw UsageError("share links need strong pages; drop --no-strong");
    std::string error;
    std::optional<std::vector<ShareLink>> known = ReadShareLinks(*options.linksFile, error);
    if (!known) {
      PrintLines(stderr, error, "quorvel-cli: ");
      return kExitRefused;
    }
    links = LinksForRun(options.shareLinks, *known);
    for (const ShareLink& link : links) environment.shareLinks.push_back(link.key);
  } else {
    // A project saved by the window keeps its links itself.
    for (const ShareLink& link : project.shareLinks) environment.shareLinks.push_back(link.key);
  }

  // The site's assets, under a site key of this run's own. They open only
  // through a login on a strong page: nothing is chosen for other pages.
  const AssetChoice assets = ChooseAssets(options, project);
  if (assets.protect) {
    if (!project.options.strongFormat) {
      PrintRefusal({RunRefusal::kAssetsNeedStrong, std::nullopt, 0, {}, {}});
      return kExitRefused;
    }
    if (!SelectSite(options, assets, project, environment.backups, environment.site)) return kExitRefused;
    if (environment.site) {
      environment.site->workerScript = AssetWorkerPathFor(paths);
      environment.site->embedBudget = assets.embedBudget;
    }
  }
  std::vector<FileItem> rows = project.files;
  if (environment.site)
    for (const std::string& path : environment.site->assets) rows.push_back({platform::BaseName(path), {}, path});

  StopSignals stopSignals;
  ConsoleHost host(stdout, RunPrinter::Layout::kTable, rows);
  RunOutcome outcome = RunLock(project, host, environment);
  if (outcome == RunOutcome::kNoFiles) {
    std::fputs("No files to lock.\n", stderr);
    return kExitRefused;
  }
  if (outcome == RunOutcome::kRefused) {
    host.PrintMessages(stderr);
    return StopRequested() ? kExitStopped : kExitRefused;
  }
  // Written once pages list the links, so that a run that wrote nothing
  // never drops a link its pages still list.
  bool linksKept = true;
  if (options.linksFile) {
    if (platform::Status written = WriteShareLinks(*options.linksFile, links); !written.ok()) {
      PrintLines(stderr,
                 "cannot write links file " + *options.linksFile + " (" + written.Text() +
                     "): the share links of these pages cannot be printed; lock them again",
                 "quorvel-cli: ");
      linksKept = false;
    }
  }
  // Files not done make the run incomplete: the list of them goes where
  // errors go, and the exit status says so.
  host.PrintMessages(outcome == RunOutcome::kCompleted ? stdout : stderr);
  host.PrintNotes(stderr);
  host.PrintFormatWarning(stderr);
  PrintContentPolicy(project, environment.templatePath, stdout, stderr);
  if (!linksKept && outcome == RunOutcome::kCompleted) return kExitRefused;
  return RunExit(outcome);
}

}  // namespace

std::unique_ptr<CliCommand> MakeLockCommand() { return std::make_unique<LockCommand>(); }

}  // namespace quorvel::cli

/*
 * Builds the project each command starts from and lays command-line flags over it. StartingProject
 * either loads a project file or, for lock and project create, takes its options from the settings
 * file. ApplyOptionFlags and ApplyAssetFlags then override those options with whatever flags were
 * given. ProjectCreateCommand starts a project, applies the asset flags, paths and lock flags in
 * that order, and saves it. ProjectShowCommand loads a project and prints it through PrintProject,
 * which hides passwords unless asked.
 */
#include "cli/project_commands.h"

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/run_printer.h"
#include "cli/terminal_text.h"
#include "engine/site_selection.h"
#include "engine/strong_format.h"
#include "persist/project_file.h"
#include "persist/settings.h"
#include "platform/file_system.h"

namespace quorvel::cli {
namespace {

const char* OnOff(bool flag) { return flag ? "on" : "off"; }

// An empty password prints as "(none)" even when passwords are hidden, so a missing password can
// be told apart from a hidden one; with `show` set the text prints as is.
std::string Secret(const std::string& password, bool show) {
  if (show) return password;
  return password.empty() ? "(none)" : "********";
}

// The asset flags over the choice the settings gave: the project keeps
// its public patterns as one text, separated by white space or commas
// (asset::SplitPublicPatterns), so a pattern holding one is refused.
void ApplyAssetFlags(const CliOptions& options, LockOptions& lock) {
  // A given --assets flag, on or off, wins over the settings; without it the settings' choice
  // stays.
  if (options.assets) lock.protectAssets = *options.assets;
  // With protection off, --public and --embed-limit would change nothing, so they are refused
  // instead of being dropped.
  if (!lock.protectAssets) {
    if (!options.publicPatterns.empty()) throw UsageError("--public needs --assets");
    if (options.embedLimit) throw UsageError("--embed-limit needs --assets");
    return;
  }
  if (!options.publicPatterns.empty()) {
    std::string text;
    for (const std::string& pattern : options.publicPatterns) {
      // Each pattern must come back from the split as exactly one piece, because a pattern such as
      // "a b" or "a,b" would be read back from the project as two.
      if (asset::SplitPublicPatterns(pattern).size() != 1)
        throw UsageError("a project keeps its --public patterns separated by spaces and commas, so it cannot keep '" +
                         pattern + "'");
      text += (text.empty() ? "" : " ") + pattern;
    }
    lock.publicFiles = text;
  }
  if (options.embedLimit) lock.embedBudget = *options.embedLimit;
}

// project create FILE [PATH...] takes what lock takes to describe the
// project, and saves it.
class ProjectCreateCommand : public CliCommand {
 public:
  ProjectCreateCommand() : CliCommand(Command::kProjectCreate, "project create") {
    AddRecursive();
    AddCredentials(/*usersFile=*/true);
    AddPageOptions();
    AddAssetOptions();
    AddSettings();
  }

  // A project that cannot be started or saved ends the command with kExitRefused; the asset flags
  // go first so that their usage errors come before anything is saved.
  int Run(const CliOptions& options, const platform::ToolPaths& paths) const override {
    std::optional<CProjectData> started = StartProject(options, paths);
    if (!started) return kExitRefused;
    CProjectData& project = *started;
    ApplyAssetFlags(options, project.options);
    TakePaths(options, project);
    TakeLockFlags(options, project);
    ProjectFileResult result = SaveProject(project, *options.projectFile);
    if (!result.ok) {
      PrintLines(stderr, "cannot save project " + *options.projectFile + ": " + result.message, "quorvel-cli: ");
      return kExitRefused;
    }
    std::printf("Saved %s: %zu file(s), %zu account(s).\n", TerminalText(*options.projectFile).c_str(),
                project.files.size(), project.users.size());
    return kExitOk;
  }

 private:
  // The first word is the project file and any further words are paths; the credentials are then
  // checked as lock checks them.
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    if (words.empty()) return "no project FILE given";
    options.projectFile = words.front();
    options.paths.assign(words.begin() + 1, words.end());
    return CheckLockCredentials(options);
  }
};

// project show FILE prints what a project file holds.
class ProjectShowCommand : public CliCommand {
 public:
  ProjectShowCommand() : CliCommand(Command::kProjectShow, "project show") {
    AddSettings();
    AddFlag("--show-passwords", options().showPasswords);
  }

  int Run(const CliOptions& options, const platform::ToolPaths& paths) const override {
    std::optional<CProjectData> project = StartProject(options, paths);
    if (!project) return kExitRefused;
    PrintProject(*project, options.showPasswords, stdout);
    return kExitOk;
  }

 private:
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    if (words.empty()) return "no project FILE given";
    // Exactly one FILE is taken: extra words are refused instead of being ignored.
    if (words.size() > 1) return "project show takes one FILE";
    options.projectFile = words.front();
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<CliCommand> MakeProjectCreateCommand() { return std::make_unique<ProjectCreateCommand>(); }
std::unique_ptr<CliCommand> MakeProjectShowCommand() { return std::make_unique<ProjectShowCommand>(); }

bool StartingProject(const CliOptions& options, const std::string& settingsPath, CProjectData& project,
                     std::vector<std::string>& warnings, std::string& error) {
  // Resetting first means nothing from the caller's value survives into the project.
  project = CProjectData{};
  // Project show always reads its file. Other commands read one only when --project names it,
  // except project create, whose file is the one it writes.
  const bool readsProject = options.command == Command::kProjectShow ||
                            (options.projectFile && options.command != Command::kProjectCreate);
  if (readsProject) {
    ProjectFileResult result = LoadProject(project, *options.projectFile);
    if (!result.ok) error = "cannot load project " + *options.projectFile + ": " + result.message;
    return result.ok;
  }
  // Any other command without a project file keeps the empty project with its default options.
  if (options.command == Command::kLock || options.command == Command::kProjectCreate) {
    // A settings file named on the command line and not there is most likely
    // a typing error; the one beside the program may well be missing.
    if (options.settingsFile && !platform::FindFile(settingsPath)) {
      warnings.push_back("settings file " + settingsPath + " does not exist; the defaults are used");
    }
    // Settings are loaded even when the file is missing; each value that could not be used comes
    // back as a problem and becomes a warning prefixed with the path.
    SettingsSnapshot settings = LoadSettings(settingsPath);
    project.options = settings.options;
    for (const std::string& problem : settings.problems) warnings.push_back(settingsPath + ": " + problem);
  }
  return true;
}

void ApplyOptionFlags(const CliOptions& options, LockOptions& lock) {
  // --template sets the accounts template and the single password template to the same name.
  if (options.templateName) lock.templateName = lock.singleTemplateName = *options.templateName;
  if (options.sessionCookies) lock.sessionCookies = *options.sessionCookies;
  if (options.doubleByte) lock.doubleByte = *options.doubleByte;
  if (options.backupFiles) lock.backupFiles = *options.backupFiles;
  if (options.redirect) lock.redirect = *options.redirect;
  if (options.redirectUrl) lock.redirectUrl = *options.redirectUrl;
  if (options.strongFormat) lock.strongFormat = *options.strongFormat;
  if (options.iterations) lock.strongIterations = *options.iterations;
}

bool HasCredentialFlags(const CliOptions& options) { return options.singlePassword || !options.accounts.empty(); }

// Every text from the project goes through TerminalText, so names, notes and shown passwords
// cannot put control or reordering characters on the terminal.
void PrintProject(const CProjectData& project, bool showPasswords, std::FILE* out) {
  std::fprintf(out, "Files (%zu):\n", project.files.size());
  for (const FileItem& file : project.files) {
    std::fprintf(out, "  %s\t%s\t%s\n", TerminalText(file.fileName).c_str(), TerminalText(file.sizeText).c_str(),
                 TerminalText(file.path).c_str());
  }
  std::fprintf(out, "Accounts (%zu):\n", project.users.size());
  for (const UserItem& user : project.users) {
    std::fprintf(out, "  %s\t%s\t%s\t%s\n", TerminalText(user.userId).c_str(),
                 TerminalText(Secret(user.password, showPasswords)).c_str(), TerminalText(user.email).c_str(),
                 TerminalText(user.notes).c_str());
  }
  if (project.singlePasswordMode) {
    std::fprintf(out, "Password mode: single password %s\n",
                 Secret(project.singlePassword, showPasswords).c_str());
  } else {
    std::fputs("Password mode: accounts\n", out);
  }
  const LockOptions& lock = project.options;
  // The strong format's text is a temporary string whose c_str() stays valid until this fprintf
  // returns. The count shown is the effective iteration count, not the raw setting.
  std::fprintf(out,
               "Options:\n"
               "  Protection type: %s\n"
               "  Double bytes charset support: %s\n"
               "  Backup files: %s\n"
               "  Redirect: %s%s%s\n"
               "  Template: %s\n"
               "  Single password template: %s\n"
               "  Page format: %s\n",
               lock.sessionCookies ? "Session cookies" : "No cookies", OnOff(lock.doubleByte), OnOff(lock.backupFiles),
               OnOff(lock.redirect), lock.redirectUrl.empty() ? "" : " ", lock.redirectUrl.c_str(),
               lock.templateName.c_str(), lock.singleTemplateName.c_str(),
               lock.strongFormat ? ("strong, " + std::to_string(strong::EffectiveIterations(lock.strongIterations)) +
                                    " PBKDF2 iterations")
                                       .c_str()
                                 : "compatible");
  std::fprintf(out, "  Protect the site's other files: %s\n", OnOff(lock.protectAssets));
  // The public patterns and the embed budget print only while assets are protected, matching
  // ApplyAssetFlags, which refuses those flags otherwise.
  if (lock.protectAssets) {
    std::fprintf(out, "  Keep public: %s\n",
                 lock.publicFiles.empty() ? "(the defaults only)" : TerminalText(lock.publicFiles).c_str());
    std::fprintf(out, "  Embed per page: %llu bytes\n", static_cast<unsigned long long>(lock.embedBudget));
  }
  std::fprintf(out, "  Backup folder: %s\n",
               lock.backupFolder.empty() ? "(none: beside each file)" : TerminalText(lock.backupFolder).c_str());
  // Names only: a link's key opens the pages as a password does.
  std::fprintf(out, "Share links (%zu):\n", project.shareLinks.size());
  for (const ShareLink& link : project.shareLinks) std::fprintf(out, "  %s\n", link.name.c_str());
}

}  // namespace quorvel::cli

// quorvel-cli: locks and unlocks pages from the command line, for build
// pipelines, with the same engine as the desktop wizard.
#include <malloc.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/console_host.h"
#include "cli/policy_note.h"
#include "cli/project_commands.h"
#include "cli/run_printer.h"
#include "engine/share_address.h"
#include "engine/share_links.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "engine/folder_scan.h"
#include "engine/lock_run.h"
#include "engine/recover_run.h"
#include "engine/unlock_run.h"
#include "engine/user_list_file.h"
#include "persist/project_file.h"
#include "persist/settings.h"
#include "persist/template_catalogue.h"
#include "platform/file_system.h"
#include "platform/tool_paths.h"

namespace quorvel::cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
// A run stopped by SIGINT, SIGTERM or SIGHUP after the files in hand.
constexpr int kExitStopped = 130;

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The files the PATHs name, folders expanded to their pages, as absolute
// paths.
std::vector<FileItem> ExpandPaths(const CliOptions& options) {
  std::vector<FileItem> files;
  for (const std::string& given : options.paths) {
    // An empty argument would otherwise name the current folder.
    if (given.empty()) throw UsageError("empty PATH given");
    const std::string path = platform::AbsolutePath(given);
    std::optional<platform::FileInfo> found = path.empty() ? std::nullopt : platform::FindFile(path);
    if (!found) throw UsageError("no such file or folder: " + given);
    if (!found->isDirectory) {
      files.push_back(MakeFileItem(path));
      continue;
    }
    FolderScan scan = ScanFolder(path, options.recursive);
    // Locking part of a tree the user named would leave the rest readable
    // without anyone noticing; refuse before touching anything instead.
    if (!scan.folderRead) throw UsageError("cannot read folder " + given);
    if (!scan.unreadableFolders.empty()) throw UsageError("cannot read folder " + scan.unreadableFolders.front());
    files.insert(files.end(), scan.files.begin(), scan.files.end());
  }
  return files;
}

// Reads one line from the terminal without echoing it.
std::string PromptHidden(const std::string& prompt) {
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) throw UsageError("no terminal to ask for a password; use --password-file or --password-stdin");
  std::fputs(prompt.c_str(), tty);
  std::fflush(tty);
  int fd = ::fileno(tty);
  termios saved{};
  bool restore = ::tcgetattr(fd, &saved) == 0;
  if (restore) {
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &silent);
  }
  std::string line;
  for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
  if (restore) ::tcsetattr(fd, TCSAFLUSH, &saved);
  std::fputs("\n", tty);
  std::fclose(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Passwords piped on standard input, one per line, handed out in order.
class StdinPasswords {
 public:
  std::string Next() {
    if (!loaded_) {
      std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
      std::size_t start = 0;
      while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        lines_.push_back(FirstLine(all.substr(start, end - start)));
        start = end + 1;
      }
      loaded_ = true;
    }
    if (next_ >= lines_.size()) throw UsageError("standard input holds fewer passwords than needed");
    return lines_[next_++];
  }

 private:
  bool loaded_ = false;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

void FillCredentials(const CliOptions& options, CProjectData& project) {
  StdinPasswords stdinPasswords;
  if (options.singlePassword) {
    project.singlePasswordMode = true;
    if (options.passwordFile) {
      auto text = platform::ReadWholeFile(*options.passwordFile);
      if (!text) throw UsageError("cannot read password file " + *options.passwordFile);
      project.singlePassword = FirstLine(*text);
    } else if (options.passwordStdin) {
      project.singlePassword = stdinPasswords.Next();
    } else {
      project.singlePassword = PromptHidden("Password: ");
    }
    return;
  }
  for (const CliOptions::Account& account : options.accounts) {
    if (!account.usersFile.empty()) {
      std::string problem;
      std::optional<std::vector<UserItem>> users =
          ReadUserListFile(account.usersFile, &problem, /*needPasswords=*/true);
      if (!users) throw UsageError("cannot use users file " + account.usersFile + ": " + problem);
      project.users.insert(project.users.end(), users->begin(), users->end());
      continue;
    }
    UserItem user = account.user;
    if (account.passwordMissing) {
      user.password = options.passwordStdin ? stdinPasswords.Next()
                                            : PromptHidden("Password for " + user.userId + ": ");
    }
    project.users.push_back(user);
  }
}

// Backups in --backup-dir keep each file's whole path below that folder;
// the PATHs given are where an earlier version's backups are looked for.
// Without --backup-dir, the backup folder a project saved by the window
// names.
BackupPlace BackupPlaceOf(const CliOptions& options, const CProjectData& project) {
  BackupPlace place;
  if (!options.backupDir) {
    place.folder = project.options.backupFolder;
    return place;
  }
  place.folder = std::filesystem::absolute(*options.backupDir).lexically_normal().string();
  for (const std::string& given : options.paths) {
    std::filesystem::path path = std::filesystem::absolute(given).lexically_normal();
    auto found = platform::FindFile(path.string());
    place.roots.push_back(found && found->isDirectory ? path.string() : path.parent_path().string());
  }
  return place;
}

// The exit status of a run that ended with `outcome`.
int RunExit(RunOutcome outcome) {
  if (StopRequested()) return kExitStopped;
  return outcome == RunOutcome::kCompleted ? kExitOk : kExitRefused;
}

int Lock(const CliOptions& options, CProjectData& project, const platform::ToolPaths& paths) {
  LockEnvironment environment;
  environment.templatesFolder = TemplatesFolderFor(project, paths);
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

  StopSignals stopSignals;
  ConsoleHost host(stdout, RunPrinter::Layout::kTable, project.files);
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
  if (options.linksFile && !WriteShareLinks(*options.linksFile, links)) {
    PrintLines(stderr,
               "cannot write links file " + *options.linksFile +
                   ": the share links of these pages cannot be printed; lock them again",
               "quorvel-cli: ");
    linksKept = false;
  }
  // Files not done make the run incomplete: the list of them goes where
  // errors go, and the exit status says so.
  host.PrintMessages(outcome == RunOutcome::kCompleted ? stdout : stderr);
  host.PrintNotes(stderr);
  host.PrintFormatWarning(stderr);
  PrintContentPolicy(project, environment.templatesFolder, stdout, stderr);
  if (!linksKept && outcome == RunOutcome::kCompleted) return kExitRefused;
  return RunExit(outcome);
}

int Unlock(const CliOptions& options, CProjectData& project) {
  StopSignals stopSignals;
  ConsoleHost host(stdout, RunPrinter::Layout::kOutcomes, project.files);
  RunOutcome outcome = RunUnlockFrom(project, host, BackupPlaceOf(options, project));
  if (outcome == RunOutcome::kNoFiles) {
    std::fputs("No files to unlock.\n", stderr);
    return kExitRefused;
  }
  host.PrintMessages(outcome == RunOutcome::kCompleted ? stdout : stderr);
  host.PrintNotes(stderr);
  return RunExit(outcome);
}

// The one account share and recover take: -u, or the single password.
UserItem OneAccount(const CliOptions& options) {
  CProjectData credentials;
  FillCredentials(options, credentials);
  if (credentials.singlePasswordMode) return {"default", credentials.singlePassword, "", ""};
  return credentials.users.front();
}

int Share(const CliOptions& options) {
  ShareRequest request{options.shareUrl, options.sharedPage, "", "", std::nullopt, ""};
  if (options.shareLinkName) {
    std::string error;
    std::optional<std::vector<ShareLink>> links = ReadShareLinks(*options.linksFile, error);
    if (!links) {
      PrintLines(stderr, error, "quorvel-cli: ");
      return kExitRefused;
    }
    auto found = std::find_if(links->begin(), links->end(),
                              [&](const ShareLink& link) { return link.name == *options.shareLinkName; });
    if (found == links->end()) {
      PrintLines(stderr,
                 "links file " + *options.linksFile + " holds no share link " + *options.shareLinkName +
                     "; lock with --share-link " + *options.shareLinkName + " first",
                 "quorvel-cli: ");
      return kExitRefused;
    }
    request.linkKey = found->key;
    request.linkName = found->name;
  } else {
    const UserItem account = OneAccount(options);
    request.userId = account.userId;
    request.password = account.password;
  }
  ShareResult result = MakeShareLink(request);
  if (!result.ok) {
    PrintLines(stderr, result.error, "quorvel-cli: ");
    return kExitRefused;
  }
  if (!request.linkKey) {
    std::fputs("quorvel-cli: warning: this link carries the account's key: whoever has it opens the pages as the "
               "account until its password changes. A share link of its own (lock --share-link NAME) can be "
               "revoked alone and reveals no account's key.\n",
               stderr);
  }
  std::printf("%s\n", result.link.c_str());
  return kExitOk;
}

int Recover(const CliOptions& options, const CProjectData& project) {
  const UserItem account = OneAccount(options);
  StopSignals stopSignals;
  ConsoleHost host(stdout, RunPrinter::Layout::kOutcomes, project.files);
  RunOutcome outcome = RunRecover(project.files, {account.userId, account.password}, host);
  if (outcome == RunOutcome::kNoFiles) {
    std::fputs("No files to recover.\n", stderr);
    return kExitRefused;
  }
  host.PrintMessages(outcome == RunOutcome::kCompleted ? stdout : stderr);
  host.PrintNotes(stderr);
  return RunExit(outcome);
}

int CreateProject(const CliOptions& options, const CProjectData& project) {
  ProjectFileResult result = SaveProject(project, *options.projectFile);
  if (!result.ok) {
    PrintLines(stderr, "cannot save project " + *options.projectFile + ": " + result.message, "quorvel-cli: ");
    return kExitRefused;
  }
  std::printf("Saved %s: %zu file(s), %zu account(s).\n", TerminalText(*options.projectFile).c_str(), project.files.size(),
              project.users.size());
  return kExitOk;
}

// The version, and where this copy keeps its settings and finds its
// templates: one "settings:" line, then one "templates:" line per folder in
// the order a template name is looked up.
void PrintVersion(const platform::ToolPaths& paths) {
  std::puts("quorvel-cli " QUORVEL_VERSION);
  std::printf("settings: %s\n", TerminalText(paths.settingsFile).c_str());
  for (const std::string& folder : paths.TemplateFolders())
    std::printf("templates: %s\n", TerminalText(folder).c_str());
}

int RunCommand(int argc, char** argv) {
#ifdef __GLIBC__
  // A lock run allocates buffers the size of each page, one page after
  // another; keeping freed memory for the next page instead of handing it
  // back spares the kernel from clearing it again for every file.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<CliOptions> options = ParseCommandLine(args, error);
  if (!options) {
    PrintLines(stderr, error, "quorvel-cli: ");
    std::fputs("Try 'quorvel-cli --help' for more information.\n", stderr);
    return kExitUsage;
  }
  if (options->command == Command::kHelp) {
    std::fputs(kUsageText, stdout);
    return kExitOk;
  }
  const platform::ToolPaths paths =
      platform::LocateToolPaths({.settingsFile = options->settingsFile.value_or(""),
                                 .templatesFolder = options->templatesDir.value_or("")});
  if (options->command == Command::kVersion) {
    PrintVersion(paths);
    return kExitOk;
  }
  try {
    CProjectData project;
    std::string projectError;
    std::vector<std::string> warnings;
    const bool started = StartingProject(*options, paths.settingsFile, project, warnings, projectError);
    for (const std::string& warning : warnings) PrintLines(stderr, warning, "quorvel-cli: warning: ");
    if (!started) {
      PrintLines(stderr, projectError, "quorvel-cli: ");
      return kExitRefused;
    }
    if (options->command == Command::kProjectShow) {
      PrintProject(project, options->showPasswords, stdout);
      return kExitOk;
    }
    if (options->command == Command::kShare) return Share(*options);
    // PATHs given replace the files of a project.
    if (!options->paths.empty()) {
      project.files.clear();
      project.files = ExpandPaths(*options);
    }
    if (options->command == Command::kUnlock) return Unlock(*options, project);
    if (options->command == Command::kRecover) return Recover(*options, project);

    ApplyOptionFlags(*options, project.options);
    if (HasCredentialFlags(*options)) {
      project.users.clear();
      project.singlePasswordMode = false;
      FillCredentials(*options, project);
    }
    return options->command == Command::kLock ? Lock(*options, project, paths) : CreateProject(*options, project);
  } catch (const UsageError& e) {
    PrintLines(stderr, e.what(), "quorvel-cli: ");
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // Outside a run's files (a run reports those itself): say so, never abort.
    std::fputs("quorvel-cli: not enough memory\n", stderr);
    return kExitRefused;
  }
}

// A report that did not reach its reader (a full disk, a closed pipe) makes
// the command fail, whatever it did.
int Main(int argc, char** argv) {
  const int status = RunCommand(argc, argv);
  if (std::optional<std::string> failure = StandardOutputFailure()) {
    PrintLines(stderr, "cannot write the report to standard output" + *failure, "quorvel-cli: ");
    return status == kExitStopped ? status : kExitRefused;
  }
  return status;
}

}  // namespace
}  // namespace quorvel::cli

int main(int argc, char** argv) { return quorvel::cli::Main(argc, argv); }

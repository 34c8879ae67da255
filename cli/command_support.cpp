/*
 * Builds the project a quorvel-cli command runs on and ends its run on the console. StartProject
 * loads the starting project. TakePaths replaces its files with the PATHs, expanded by folder
 * scans. TakeLockFlags applies the option flags and, when credentials are given, rebuilds the
 * accounts through FillCredentials, which reads passwords from a file, from standard input (one
 * line per password, taken in the order needed) or from the terminal without echo. Command-line
 * problems are thrown as UsageError, and RunExit and EndRun turn a run's outcome into output and
 * an exit status, with a stop signal taking precedence.
 */
#include "cli/command_support.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>

#include "cli/project_commands.h"
#include "cli/run_printer.h"
#include "cli/stop_signals.h"
#include "engine/site_selection.h"
#include "engine/folder_scan.h"
#include "engine/user_list_file.h"
#include "platform/file_env.h"
#include "platform/file_system.h"

namespace quorvel::cli {
namespace {

// The files the PATHs name, folders expanded to their pages, as absolute
// paths.
std::vector<FileItem> ExpandPaths(const CliOptions& options) {
  std::vector<FileItem> files;
  for (const std::string& given : options.paths) {
    // An empty argument would otherwise name the current folder.
    if (given.empty()) throw UsageError("empty PATH given");
    const std::string path = platform::AbsolutePath(given);
    // An empty result from AbsolutePath is treated like a missing file and reported with the PATH
    // as the user gave it.
    std::optional<platform::FileInfo> found = path.empty() ? std::nullopt : platform::FindFile(path);
    if (!found) throw UsageError("no such file or folder: " + given);
    if (!found->isDirectory) {
      files.push_back(MakeFileItem(path));
      continue;
    }
    // Sub-folders are scanned only with -r.
    FolderScan scan = ScanFolder(path, options.recursive);
    // Locking part of a tree the user named would leave the rest readable
    // without anyone noticing; refuse before touching anything instead.
    if (!scan.folderRead) throw UsageError("cannot read folder " + given);
    // Only the first unreadable folder is named, and the whole command stops.
    if (!scan.unreadableFolders.empty()) throw UsageError("cannot read folder " + scan.unreadableFolders.front());
    // Scan results are appended in scan order, and nothing removes duplicates, so naming both a
    // folder and one of its pages lists that page twice.
    files.insert(files.end(), scan.files.begin(), scan.files.end());
  }
  return files;
}

// Reads one line from the terminal without echoing it.
std::string PromptHidden(const std::string& prompt) {
  // The controlling terminal is opened directly, so the prompt still works when standard input or
  // output is redirected.
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) throw UsageError("no terminal to ask for a password; use --password-file or --password-stdin");
  std::fputs(prompt.c_str(), tty);
  std::fflush(tty);
  int fd = ::fileno(tty);
  termios saved{};
  // If the terminal's attributes cannot be read, echo is left on and the line is still read, so
  // the password is then shown.
  bool restore = ::tcgetattr(fd, &saved) == 0;
  if (restore) {
    termios silent = saved;
    // Only ECHO is cleared; canonical mode stays on, so input arrives a whole line at a time after
    // Enter, and TCSAFLUSH drops anything typed before the prompt.
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &silent);
  }
  std::string line;
  // Reading stops at newline or end of input; end of input before any character gives an empty
  // password.
  for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
  if (restore) ::tcsetattr(fd, TCSAFLUSH, &saved);
  // The user's Enter was not echoed, so the newline is written here to move past the prompt.
  std::fputs("\n", tty);
  std::fclose(tty);
  // A trailing carriage return is dropped, so "secret\r" becomes "secret".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Passwords piped on standard input, one per line, handed out in order.
class StdinPasswords {
 public:
  // The first call reads all of standard input at once; later calls only hand out the stored
  // lines.
  std::string Next() {
    if (!loaded_) {
      std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
      std::size_t start = 0;
      while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        lines_.push_back(FirstLine(all.substr(start, end - start)));
        // Skipping past the newline means a final newline adds no empty entry: "a\nb\n" gives
        // ["a", "b"], while "a\n\nb" gives ["a", "", "b"].
        start = end + 1;
      }
      loaded_ = true;
    }
    // Running out of lines throws UsageError, which stops the command.
    if (next_ >= lines_.size()) throw UsageError("standard input holds fewer passwords than needed");
    return lines_[next_++];
  }

 private:
  bool loaded_ = false;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// A single StdinPasswords serves the whole call, so the shared password, or each account without a
// password (in account order), takes the next line of standard input; accounts from users files
// take none.
void FillCredentials(const CliOptions& options, CProjectData& project) {
  StdinPasswords stdinPasswords;
  // Single-password mode returns before any account is read. Its password comes from the password
  // file first, then standard input, then the terminal.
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
      // An account given without a password takes the next standard input line with
      // --password-stdin; otherwise the terminal prompt names its user id.
      user.password = options.passwordStdin ? stdinPasswords.Next()
                                            : PromptHidden("Password for " + user.userId + ": ");
    }
    project.users.push_back(user);
  }
}

}  // namespace

std::optional<CProjectData> StartProject(const CliOptions& options, const platform::ToolPaths& paths) {
  CProjectData project;
  std::string error;
  std::vector<std::string> warnings;
  // Warnings are printed whether or not the project started, and always before the error.
  const bool started = StartingProject(options, paths.settingsFile, project, warnings, error);
  for (const std::string& warning : warnings) PrintLines(stderr, warning, "quorvel-cli: warning: ");
  if (!started) {
    PrintLines(stderr, error, "quorvel-cli: ");
    return std::nullopt;
  }
  return project;
}

void TakePaths(const CliOptions& options, CProjectData& project) {
  // Without PATHs the project keeps the files it was loaded with.
  if (options.paths.empty()) return;
  project.files.clear();
  project.files = ExpandPaths(options);
}

std::vector<std::string> ProjectSiteRoots(const std::vector<FileItem>& pages) {
  std::vector<std::string> paths;
  for (const FileItem& page : pages) paths.push_back(page.path);
  return asset::SiteRootsOf(paths);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

std::vector<FileItem> ProtectedAssetsIn(const CliOptions& options, const std::vector<FileItem>& pages) {
  asset::AssetRules rules;
  for (const FileItem& page : pages) rules.pagePaths.push_back(page.path);
  std::vector<std::string> folders = options.paths;
  bool subfolders = options.recursive;
  // Without PATHs the folders holding the project's pages are searched with their sub-folders. Any
  // root too wide for a site compared with $HOME is dropped, instead of refusing the command.
  if (folders.empty()) {
    // A project's own pages: the site its lock chose, but never the home
    // folder or the root whole, which no lock takes as a site.
    folders = ProjectSiteRoots(pages);
    const std::string home = HomeFolder();
    std::erase_if(folders, [&](const std::string& root) { return asset::IsTooWideForSite(root, home); });
    subfolders = true;
  }
  const asset::ProtectedAssets found = asset::ProtectedAssetsUnder(folders, subfolders, rules);
  // Any problem from the search becomes a UsageError naming the folder in found.path.
  if (found.problem != asset::SiteProblem::kNone) throw UsageError("cannot read folder " + found.path);
  std::vector<FileItem> assets;
  for (const std::string& path : found.paths) assets.push_back(MakeFileItem(path));
  return assets;
}

void TakeLockFlags(const CliOptions& options, CProjectData& project) {
  ApplyOptionFlags(options, project.options);
  // Command-line credentials replace the project's accounts and shared password completely; both
  // are reset first, so the two sets never mix.
  if (HasCredentialFlags(options)) {
    project.users.clear();
    project.singlePasswordMode = false;
    FillCredentials(options, project);
  }
}

UserItem OneAccount(const CliOptions& options) {
  // A fresh project is used, so only the command line supplies the account.
  CProjectData credentials;
  FillCredentials(options, credentials);
  // A shared password becomes an account with user id "default" and its two other fields empty.
  if (credentials.singlePasswordMode) return {"default", credentials.singlePassword, "", ""};
  // Relies on the options naming at least one account, since front() needs one.
  return credentials.users.front();
}

BackupPlace BackupPlaceOf(const CliOptions& options, const CProjectData& project) {
  BackupPlace place;
  // Without --backup-dir the project's own backup folder is used, and no roots are set.
  if (!options.backupDir) {
    place.folder = project.options.backupFolder;
    return place;
  }
  // For example, "../bak/./x" run from /home/u/site becomes /home/u/bak/x.
  place.folder = std::filesystem::absolute(*options.backupDir).lexically_normal().string();
  for (const std::string& given : options.paths) {
    std::filesystem::path path = std::filesystem::absolute(given).lexically_normal();
    auto found = platform::FindFile(path.string());
    // A PATH that is an existing folder is its own root; any other PATH, including one not found,
    // contributes its parent: /s/pages/a.html gives /s/pages.
    place.roots.push_back(found && found->isDirectory ? path.string() : path.parent_path().string());
  }
  return place;
}

int RunExit(RunOutcome outcome) {
  // A stop signal makes the status kExitStopped even for a completed run; every outcome other than
  // kCompleted gives kExitRefused.
  if (StopRequested()) return kExitStopped;
  return outcome == RunOutcome::kCompleted ? kExitOk : kExitRefused;
}

int EndRun(ConsoleHost& host, RunOutcome outcome, const char* noFiles) {
  // With no files, only `noFiles` is printed, and the host's messages and notes are not.
  if (outcome == RunOutcome::kNoFiles) {
    std::fputs(noFiles, stderr);
    return kExitRefused;
  }
  host.PrintMessages(outcome == RunOutcome::kCompleted ? stdout : stderr);
  host.PrintNotes(stderr);
  return RunExit(outcome);
}

}  // namespace quorvel::cli

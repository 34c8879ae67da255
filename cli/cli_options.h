// What a quorvel-cli command line says: the command and the settings of its
// run (each command's options are declared and checked by its class,
// cli_command.h; commands.h reads the whole line), and the help text. No
// I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/project_data.h"

namespace quorvel::cli {

enum class Command { kHelp, kVersion, kLock, kUnlock, kProjectCreate, kProjectShow, kShare, kRecover };

struct CliOptions {
  Command command = Command::kHelp;
  std::vector<std::string> paths;  // as given, files or folders
  bool recursive = false;

  // Accounts from -u and --users-file, in the order given. An -u without a
  // colon leaves its password to be asked for (passwordMissing); a
  // --users-file entry names the file to read accounts from instead.
  struct Account {
    UserItem user;
    bool passwordMissing = false;
    std::string usersFile;
  };
  std::vector<Account> accounts;

  bool singlePassword = false;
  std::optional<std::string> passwordFile;
  bool passwordStdin = false;

  std::optional<std::string> templateName;
  std::optional<std::string> templatesDir;
  std::optional<std::string> backupDir;
  std::size_t threads = 0;  // --threads N; 0 for one per core
  // lock --assets: the site's other files are protected too, but those a
  // --public GLOB (repeatable) or the defaults keep readable; --no-assets
  // leaves them as they are. Unset: as the project says (off without one).
  std::optional<bool> assets;
  std::vector<std::string> publicPatterns;
  // lock --embed-limit SIZE: how many bytes each page may grow by from the
  // copies of its assets embedded for opening from disk.
  std::optional<std::uint64_t> embedLimit;
  // --settings FILE: the settings file to read instead of the one
  // platform::LocateToolPaths finds by itself.
  std::optional<std::string> settingsFile;
  std::optional<bool> sessionCookies;
  std::optional<bool> doubleByte;
  std::optional<bool> backupFiles;
  std::optional<std::string> redirectUrl;
  std::optional<bool> redirect;  // --no-redirect sets false
  std::optional<bool> strongFormat;
  std::optional<std::uint32_t> iterations;

  // share: the address to give out, and the locked page it names on this
  // computer when the address is not a file address.
  std::string shareUrl;
  std::optional<std::string> sharedPage;

  // lock --share-link NAME (repeatable): the share links the pages list.
  // share --link NAME: the share link to print. Both keep the links' keys
  // in --links-file FILE.
  std::vector<std::string> shareLinks;
  std::optional<std::string> shareLinkName;
  std::optional<std::string> linksFile;

  // lock and unlock --project FILE: the project to start from. project
  // create and project show: the project file to write or print.
  std::optional<std::string> projectFile;
  bool showPasswords = false;
};

// The first line of `text` without its line end.
std::string FirstLine(const std::string& text);

extern const char kUsageText[];

}  // namespace quorvel::cli

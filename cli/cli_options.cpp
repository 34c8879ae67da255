#include "cli/cli_options.h"

#include <algorithm>

#include "engine/share_links.h"
#include "engine/strong_format.h"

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

}  // namespace

const char kUsageText[] =
    "Usage:\n"
    "  quorvel-cli lock [options] PATH...     protect pages\n"
    "  quorvel-cli unlock [-r] [--backup-dir DIR] PATH...\n"
    "                                         put pages back from their .bak copies\n"
    "  quorvel-cli project create FILE.qvp [lock options] [PATH...]\n"
    "                                         save files, accounts and options\n"
    "  quorvel-cli project show [--show-passwords] FILE.qvp\n"
    "                                         print what a project file holds\n"
    "  quorvel-cli share --link NAME --links-file FILE [--page FILE] URL\n"
    "                                         print a share link that opens strong\n"
    "                                         pages without a password\n"
    "  quorvel-cli share -u ID:PASSWORD [--page FILE] URL\n"
    "                                         print a link that carries an account's\n"
    "                                         key\n"
    "  quorvel-cli recover -u ID:PASSWORD [-r] PATH...\n"
    "                                         turn protected pages back into the\n"
    "                                         originals with an account's password\n"
    "  quorvel-cli --help\n"
    "  quorvel-cli --version                  the version, the settings file and\n"
    "                                         the template folders in use\n"
    "\n"
    "Each PATH is a file, or a folder whose *.htm and *.html files are taken\n"
    "in name order (-r then takes those of its sub-folders, one after the\n"
    "other; links to folders are not followed). A .txt file given by name is\n"
    "locked into NAME.txt.htm beside it and shown as plain text.\n"
    "\n"
    "Projects (lock, unlock):\n"
    "      --project FILE       start from the files, accounts and options of a\n"
    "                           project file; PATHs, accounts and option flags\n"
    "                           given as well replace what the project holds.\n"
    "                           Without a project, lock takes its options from\n"
    "                           the window's option.ini (beside this program, or\n"
    "                           installed, in ~/.config/quorvel/)\n"
    "      --settings FILE      read those options from FILE instead of option.ini\n"
    "                           (any command takes it; a missing FILE gives the\n"
    "                           defaults, with a warning)\n"
    "\n"
    "Who may open the pages (lock):\n"
    "  -u, --user ID:PASSWORD   an account; repeat for more. With no colon,\n"
    "                           the password is asked for (or read from stdin).\n"
    "                           A password on the command line can be seen by\n"
    "                           other users of this computer (in the process\n"
    "                           list); prefer -u ID with --password-stdin, or\n"
    "                           --users-file\n"
    "      --users-file FILE    accounts, one per line: ID,PASSWORD,E-MAIL,NOTES\n"
    "      --single-password    one shared password instead of accounts\n"
    "      --password-file FILE read the shared password from the file's first line\n"
    "      --password-stdin     read passwords from standard input, one per line\n"
    "                           (the shared one, or one per -u ID without colon)\n"
    "\n"
    "How the pages behave (lock):\n"
    "      --template NAME      page template file name (default: default.htm)\n"
    "      --templates-dir DIR  template folder (default: templates/ beside this\n"
    "                           program, or installed, ~/.local/share/quorvel/\n"
    "                           templates/ then the program's own);\n"
    "                           single-password templates are in its\n"
    "                           singlepassword/ sub-folder\n"
    "      --session-cookies    one login opens the other pages: kept in the\n"
    "                           visitor's tab (http, files) or, under a one-time\n"
    "                           pad, until the browser closes (https); the\n"
    "                           password never goes to the server. Opening a\n"
    "                           page with #logout forgets it\n"
    "      --no-session-cookies ask on every page\n"
    "      --double-byte        write non-ASCII characters as character references\n"
    "      --no-double-byte     leave the characters as they are\n"
    "      --no-backup          do not keep PATH.bak copies (unlock needs them!)\n"
    "      --backup             keep PATH.bak copies\n"
    "      --backup-dir DIR     (lock and unlock) keep the backups in DIR, outside\n"
    "                           the site, at each file's whole path below DIR\n"
    "                           (/site/a.html as DIR/site/a.html.bak); beside\n"
    "                           the pages they would be published as the\n"
    "                           unprotected originals\n"
    "      --redirect URL       go to URL after a wrong password\n"
    "      --no-redirect        stay on the page after a wrong password\n"
    "      --strong             strong pages, the default (AES-256-GCM, keys\n"
    "                           derived with PBKDF2-HMAC-SHA256): they resist an\n"
    "                           attacker who has the files, must be served over\n"
    "                           https (or opened from files or localhost), and\n"
    "                           each account costs about 0.15 s of processor time\n"
    "      --no-strong          pages in the compatible format, for templates\n"
    "                           without %bstrong: they keep casual visitors out\n"
    "                           only, and an account holder can read the pages\n"
    "                           of other accounts (a warning says so)\n"
    "      --iterations N       PBKDF2 iterations of strong pages (default 600000,\n"
    "                           at least 100000, at most 10000000)\n"
    "      --share-link NAME    (strong pages) list the share link NAME: an\n"
    "                           account of its own with a random key and no\n"
    "                           password; repeat for more. Needs --links-file\n"
    "      --links-file FILE    (lock and share) where the share links' keys are\n"
    "                           kept, readable by you only: lock keeps there the\n"
    "                           links it names (with the keys they had) and no\n"
    "                           others\n"
    "  -r, --recursive          include sub-folders of folder PATHs\n"
    "      --threads N          (lock) work on N files at once (default: one\n"
    "                           per processor core; 1 does all the work on\n"
    "                           one thread)\n"
    "\n"
    "Share links (share):\n"
    "  A share link opens the pages of the lock runs that list it, for anyone\n"
    "  who has it, without a password: it gives what an account gives. Its\n"
    "  key is random and belongs to no account, so a leaked link reveals no\n"
    "  password and no account's key. The key travels in the link's fragment,\n"
    "  which browsers never send to a server; the page takes it off the\n"
    "  address at once, but the browser keeps the link in its history like\n"
    "  any address it opened. To revoke a link, lock the pages again without\n"
    "  its --share-link NAME: the link then opens nothing.\n"
    "  URL is the address the page will have on the web. Its locked page on\n"
    "  this computer is read to check the link: a file:// URL or a path\n"
    "  names it itself; for other addresses give --page FILE.\n"
    "      --link NAME          the share link to print (from --links-file)\n"
    "      -u ID                a link with the account's key instead: it never\n"
    "                           holds the password, but opens the pages as the\n"
    "                           account until its password changes\n"
    "      --page FILE          the locked page the URL serves\n"
    "\n"
    "Recovering originals (recover):\n"
    "  Each protected page is decrypted with the account and written back in\n"
    "  place of the page (NAME.txt.htm gives NAME.txt, as UTF-8 text, unless\n"
    "  NAME.txt is there). Works for both page formats; needs no backups.\n"
    "  share and recover take -u ID (asking for the password, or with\n"
    "  --password-stdin) or --single-password for single-password pages.\n"
    "\n"
    "Outcomes are printed as each group of files is done. Ctrl-C (SIGINT),\n"
    "SIGTERM or SIGHUP stop a run once the files in hand are done; what was\n"
    "done is printed, and nothing is left half written.\n"
    "\n"
    "Exit status: 0 done, 1 the run was refused or incomplete or its report\n"
    "could not be written, 2 bad usage, 130 stopped by a signal.\n"
    "\n"
    "Examples:\n"
    "  quorvel-cli lock -u alice:s3cret -u bob:hunter2 site/\n"
    "  quorvel-cli lock --single-password --password-file pw.txt -r site/\n"
    "  quorvel-cli unlock -r site/\n"
    "  quorvel-cli project create site.qvp -u alice:s3cret site/\n"
    "  quorvel-cli lock --project site.qvp\n"
    "  quorvel-cli lock --iterations 1000000 -u alice:s3cret -r site/\n"
    "  quorvel-cli lock -u alice --share-link review --links-file ~/site.links -r site/\n"
    "  quorvel-cli share -u alice --page site/report.html https://example.org/report.html\n"
    "  quorvel-cli share --link review --links-file ~/site.links --page site/report.html \\\n"
    "      https://example.org/report.html\n"
    "  quorvel-cli recover -u alice -r site/\n";

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  CliOptions options;
  if (args.empty()) {
    error = "missing command (lock or unlock)";
    return std::nullopt;
  }
  std::size_t index = 0;
  const std::string& command = args[index++];
  if (command == "-h" || command == "--help" || command == "help") {
    options.command = Command::kHelp;
    return options;
  }
  if (command == "--version") {
    options.command = Command::kVersion;
    return options;
  }
  if (command == "lock") {
    options.command = Command::kLock;
  } else if (command == "unlock") {
    options.command = Command::kUnlock;
  } else if (command == "share") {
    options.command = Command::kShare;
  } else if (command == "recover") {
    options.command = Command::kRecover;
  } else if (command == "project") {
    const std::string action = index < args.size() ? args[index++] : "";
    if (action == "create") {
      options.command = Command::kProjectCreate;
    } else if (action == "show") {
      options.command = Command::kProjectShow;
    } else {
      error = action.empty() ? "project needs create or show"
                             : "unknown project command '" + action + "' (expected create or show)";
      return std::nullopt;
    }
  } else {
    error = "unknown command '" + command + "' (expected lock, unlock, project, share or recover)";
    return std::nullopt;
  }
  // Lock options describe a project, so project create takes them too.
  const bool locking = options.command == Command::kLock || options.command == Command::kProjectCreate;
  const bool projectCommand =
      options.command == Command::kProjectCreate || options.command == Command::kProjectShow;
  // share and recover name one account (or the single password) to use.
  const bool oneAccount = options.command == Command::kShare || options.command == Command::kRecover;

  bool onlyPaths = false;
  while (index < args.size()) {
    std::string arg = args[index++];
    if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
      // The project commands name their project file first.
      if (projectCommand && !options.projectFile) {
        options.projectFile = arg;
      } else if (options.command == Command::kShare) {
        if (!options.shareUrl.empty()) {
          error = "share takes one URL";
          return std::nullopt;
        }
        options.shareUrl = arg;
      } else {
        options.paths.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      onlyPaths = true;
      continue;
    }
    // "--name=value" is accepted as well as "--name value".
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      if (std::size_t eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (index >= args.size()) {
        error = "option " + arg + " needs a value";
        return std::nullopt;
      }
      return args[index++];
    };
    auto lockOnly = [&]() {
      if (!locking) error = "option " + arg + " applies to lock and project create only";
      return locking;
    };
    auto runOnly = [&]() {
      const bool run = options.command == Command::kLock || options.command == Command::kUnlock;
      if (!run) error = "option " + arg + " applies to lock and unlock only";
      return run;
    };
    auto credentials = [&]() {
      if (!locking && !oneAccount) error = "option " + arg + " applies to lock, project create, share and recover only";
      return locking || oneAccount;
    };
    auto showOnly = [&]() {
      bool showing = options.command == Command::kProjectShow;
      if (!showing) error = "option " + arg + " applies to project show only";
      return showing;
    };
    auto flag = [&]() {
      if (inlineValue) error = "option " + arg + " takes no value";
      return !inlineValue;
    };

    if (arg == "-h" || arg == "--help") {
      options.command = Command::kHelp;
      return options;
    } else if (arg == "-r" || arg == "--recursive") {
      if (options.command == Command::kProjectShow || options.command == Command::kShare) {
        error = "option " + arg + " does not apply to project show";
        return std::nullopt;
      }
      if (!flag()) return std::nullopt;
      options.recursive = true;
    } else if (arg == "-u" || arg == "--user") {
      if (!credentials()) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      CliOptions::Account account;
      if (std::size_t colon = v->find(':'); colon != std::string::npos) {
        account.user.userId = v->substr(0, colon);
        account.user.password = v->substr(colon + 1);
      } else {
        account.user.userId = *v;
        account.passwordMissing = true;
      }
      options.accounts.push_back(account);
    } else if (arg == "--users-file") {
      if (!lockOnly()) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      CliOptions::Account account;
      account.usersFile = *v;
      options.accounts.push_back(account);
    } else if (arg == "--single-password") {
      if (!credentials() || !flag()) return std::nullopt;
      options.singlePassword = true;
    } else if (arg == "--password-file") {
      if (!credentials()) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      options.passwordFile = *v;
    } else if (arg == "--password-stdin") {
      if (!credentials() || !flag()) return std::nullopt;
      options.passwordStdin = true;
    } else if (arg == "--template") {
      if (!lockOnly()) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      options.templateName = *v;
    } else if (arg == "--templates-dir") {
      if (!lockOnly()) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "option --templates-dir needs a folder name";
        return std::nullopt;
      }
      options.templatesDir = *v;
    } else if (arg == "--session-cookies") {
      if (!lockOnly() || !flag()) return std::nullopt;
      options.sessionCookies = true;
    } else if (arg == "--no-session-cookies") {
      if (!lockOnly() || !flag()) return std::nullopt;
      options.sessionCookies = false;
    } else if (arg == "--double-byte") {
      if (!lockOnly() || !flag()) return std::nullopt;
      options.doubleByte = true;
    } else if (arg == "--no-double-byte") {
      if (!lockOnly() || !flag()) return std::nullopt;
      options.doubleByte = false;
    } else if (arg == "--no-backup") {
      if (!lockOnly() || !flag()) return std::nullopt;
      options.backupFiles = false;
    } else if (arg == "--backup") {
      if (!lockOnly() || !flag()) return std::nullopt;
      options.backupFiles = true;
    } else if (arg == "--redirect") {
      if (!lockOnly()) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      options.redirect = true;
      options.redirectUrl = *v;
    } else if (arg == "--no-redirect") {
      if (!lockOnly() || !flag()) return std::nullopt;
      options.redirect = false;
    } else if (arg == "--strong") {
      if (!lockOnly() || !flag()) return std::nullopt;
      options.strongFormat = true;
    } else if (arg == "--no-strong") {
      if (!lockOnly() || !flag()) return std::nullopt;
      options.strongFormat = false;
    } else if (arg == "--iterations") {
      if (!lockOnly()) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      std::uint64_t count = 0;
      bool digits = !v->empty() && v->size() <= 9;
      for (char c : *v) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) count = count * 10 + static_cast<unsigned>(c - '0');
      }
      if (!digits || !strong::IterationsAllowed(static_cast<std::uint32_t>(count))) {
        error = "--iterations needs a number from " + std::to_string(strong::kMinIterations) + " to " +
                std::to_string(strong::kMaxIterations);
        return std::nullopt;
      }
      options.iterations = static_cast<std::uint32_t>(count);
    } else if (arg == "--page") {
      if (options.command != Command::kShare) {
        error = "option --page applies to share only";
        return std::nullopt;
      }
      auto v = value();
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "option --page needs a file name";
        return std::nullopt;
      }
      options.sharedPage = *v;
    } else if (arg == "--share-link") {
      if (options.command != Command::kLock) {
        error = "option --share-link applies to lock only";
        return std::nullopt;
      }
      auto v = value();
      if (!v) return std::nullopt;
      if (!IsShareLinkName(*v)) {
        error = "a share link's NAME is 1 to 64 letters, digits, '.', '_' or '-'";
        return std::nullopt;
      }
      if (std::find(options.shareLinks.begin(), options.shareLinks.end(), *v) != options.shareLinks.end()) {
        error = "share link " + *v + " given twice";
        return std::nullopt;
      }
      options.shareLinks.push_back(*v);
    } else if (arg == "--link") {
      if (options.command != Command::kShare) {
        error = "option --link applies to share only";
        return std::nullopt;
      }
      auto v = value();
      if (!v) return std::nullopt;
      if (!IsShareLinkName(*v)) {
        error = "a share link's NAME is 1 to 64 letters, digits, '.', '_' or '-'";
        return std::nullopt;
      }
      options.shareLinkName = *v;
    } else if (arg == "--links-file") {
      if (options.command != Command::kLock && options.command != Command::kShare) {
        error = "option --links-file applies to lock and share only";
        return std::nullopt;
      }
      auto v = value();
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "option --links-file needs a file name";
        return std::nullopt;
      }
      options.linksFile = *v;
    } else if (arg == "--settings") {
      auto v = value();
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "option --settings needs a file name";
        return std::nullopt;
      }
      options.settingsFile = *v;
    } else if (arg == "--backup-dir") {
      if (!runOnly()) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "option --backup-dir needs a folder name";
        return std::nullopt;
      }
      options.backupDir = *v;
    } else if (arg == "--threads") {
      if (options.command != Command::kLock) {
        error = "option --threads applies to lock only";
        return std::nullopt;
      }
      auto v = value();
      if (!v) return std::nullopt;
      const std::optional<std::size_t> threads = ParseThreads(*v);
      if (!threads) {
        error = "option --threads needs a number from 1 to " + std::to_string(kMostThreads);
        return std::nullopt;
      }
      options.threads = *threads;
    } else if (arg == "--project") {
      if (!runOnly()) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      options.projectFile = *v;
    } else if (arg == "--show-passwords") {
      if (!showOnly() || !flag()) return std::nullopt;
      options.showPasswords = true;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }

  if (projectCommand && !options.projectFile) {
    error = "no project FILE given";
    return std::nullopt;
  }
  if (options.command == Command::kProjectShow && !options.paths.empty()) {
    error = "project show takes one FILE";
    return std::nullopt;
  }
  if (options.command == Command::kShare && options.shareLinkName) {
    if (!options.accounts.empty() || options.singlePassword || options.passwordFile || options.passwordStdin) {
      error = "give either --link NAME or an account, not both";
      return std::nullopt;
    }
    if (!options.linksFile) {
      error = "--link needs --links-file FILE, the file lock kept the link's key in";
      return std::nullopt;
    }
    if (options.shareUrl.empty()) {
      error = "no URL given";
      return std::nullopt;
    }
    return options;
  }
  if (options.command == Command::kShare && options.linksFile) {
    error = "--links-file goes with --link NAME";
    return std::nullopt;
  }
  if (!options.shareLinks.empty() && !options.linksFile) {
    error = "--share-link needs --links-file FILE, where the links' keys are kept for share";
    return std::nullopt;
  }
  if (oneAccount) {
    const std::size_t named = options.accounts.size() + (options.singlePassword ? 1 : 0);
    if (named != 1 || (!options.accounts.empty() && !options.accounts.front().usersFile.empty())) {
      error = "give one account with -u ID[:PASSWORD], or --single-password";
      return std::nullopt;
    }
    if (options.passwordFile && options.passwordStdin) {
      error = "give either --password-file or --password-stdin, not both";
      return std::nullopt;
    }
    if (!options.singlePassword && options.passwordFile) {
      error = "--password-file needs --single-password";
      return std::nullopt;
    }
    if (options.command == Command::kShare) {
      if (options.shareUrl.empty()) {
        error = "no URL given";
        return std::nullopt;
      }
      return options;
    }
  }
  // A project brings its own files; project create may start without any.
  if (options.paths.empty() && !options.projectFile) {
    error = "no PATH given";
    return std::nullopt;
  }
  if (locking) {
    if (options.passwordFile && options.passwordStdin) {
      error = "give either --password-file or --password-stdin, not both";
      return std::nullopt;
    }
    if (options.singlePassword && !options.accounts.empty()) {
      error = "--single-password cannot be combined with -u or --users-file";
      return std::nullopt;
    }
    if (!options.singlePassword && options.passwordFile) {
      error = "--password-file needs --single-password";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace quorvel::cli

/*
 * Turns the words after the program name into a CliOptions. Top-level help and --version are
 * handled here, then the command is chosen by name from AllCommandLines and the rest of the words
 * are passed to its Parse. The message for an option the chosen command does not take is built
 * from every command's Takes. Also holds the full usage text and a helper that keeps the first
 * line of a text.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <memory>

#include "cli/command_lines.h"

namespace quorvel::cli {

// The full usage text, kept as one literal. It covers the shared options declared in CliCommand
// and the ones declared by each command's own class. Some figures are written out by hand here,
// such as the --iterations range that the error message builds from strong::kMinIterations and
// strong::kMaxIterations, so changing an option's name, range or default means changing this text
// too.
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
  // With no newline, find returns npos and substr keeps the whole text. Example: "pw\r\nrest"
  // gives "pw", because the '\r' of a CRLF line is dropped on the next line; an empty text gives
  // an empty line.
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  if (args.empty()) {
    error = "missing command (lock or unlock)";
    return std::nullopt;
  }
  const std::string& command = args[0];
  // "help" is accepted as a command word only here; after a command, only -h and --help are
  // recognised. This returns a default-constructed CliOptions, not one with Command::kHelp set as
  // a command's Parse does.
  if (command == "-h" || command == "--help" || command == "help") return CliOptions{};
  if (command == "--version") {
    CliOptions version;
    version.command = Command::kVersion;
    return version;
  }
  std::size_t words = 1;
  std::string name = command;
  // project is the one command with two words. Example:
  // {"project","create","site.qvp","-u","alice"} gives the name "project create", and the
  // command's Parse receives {"site.qvp","-u","alice"}.
  if (command == "project") {
    const std::string action = args.size() > 1 ? args[1] : "";
    // A missing action and an unknown one get different messages, so that "project" alone says
    // what it needs.
    if (action != "create" && action != "show") {
      error = action.empty() ? "project needs create or show"
                             : "unknown project command '" + action + "' (expected create or show)";
      return std::nullopt;
    }
    name += " " + action;
    words = 2;
  }
  // A fresh set of command objects is built for each call. The elsewhere lambda captures it by
  // reference and is used only within the Parse call below, while the vector is still alive.
  std::vector<std::unique_ptr<CommandLine>> commands = AllCommandLines();
  auto found = std::find_if(commands.begin(), commands.end(),
                            [&](const std::unique_ptr<CommandLine>& line) { return line->Name() == name; });
  if (found == commands.end()) {
    // The message quotes only the first word, which is enough because a two-word name has already
    // been checked above.
    error = "unknown command '" + command + "' (expected lock, unlock, project, share or recover)";
    return std::nullopt;
  }
  // An option of another command is named as such, with the commands that
  // take it.
  auto elsewhere = [&](const std::string& option) {
    std::vector<std::string> takers;
    for (const auto& line : commands) {
      // Every command is asked, but the chosen one never matches, since elsewhere is called only
      // for names it does not take.
      if (line->Takes(option)) takers.push_back(line->Name());
    }
    if (takers.empty()) return "unknown option " + option;
    std::string list = takers.front();
    // The names are joined with ", " and " and " before the last. Example:
    // {"lock","unlock","project create"} gives "lock, unlock and project create", and a single
    // taker is named alone, as in "option --backup-dir applies to lock and unlock only".
    for (std::size_t i = 1; i < takers.size(); ++i) list += (i + 1 == takers.size() ? " and " : ", ") + takers[i];
    return "option " + option + " applies to " + list + " only";
  };
  // The command's own words are skipped (one, or two for project) so the command's Parse sees only
  // its options and PATHs.
  return (*found)->Parse(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(words), args.end()),
                         elsewhere, error);
}

}  // namespace quorvel::cli

/*
 * Builds one CLI11 parser per quorvel-cli command and turns the words after the command's name
 * into a CliOptions. Each subclass's constructor picks option groups from CommandLine's Add
 * methods, which bind values into the options_ it fills, and its Finish hook takes the positional
 * words and checks how the options go together. Parse first walks the words itself, so that
 * unknown options, missing values and -h/--help are caught in the order typed. It then hands the
 * regrouped words to CLI11, whose per-value checks may throw BadValue. Collect replays CLI11's
 * parse order to rebuild ordered accounts, the redirect setting and the on/off switches before
 * Finish runs.
 */
#include "cli/command_lines.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <stdexcept>

#include "engine/share_links.h"
#include "engine/strong_format.h"

namespace quorvel::cli {
namespace {

// Upper bound for --threads; ParseThreads also refuses more than two digits, so std::stoul never
// sees a long number.
constexpr std::size_t kMostThreads = 64;

// A value an option cannot take, thrown from the checks CLI11 runs on the
// values it has read.
class BadValue : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts only one or two decimal digits, so the value is 0 to 99 before the range check: "8"
// gives 8, "0" and "65" give nullopt, and "100" and "+4" are refused before conversion.
std::optional<std::size_t> ParseThreads(const std::string& text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::size_t threads = std::stoul(text);
  if (threads < 1 || threads > kMostThreads) return std::nullopt;
  return threads;
}

// Nine digits at most keep the value below 1,000,000,000, inside std::uint32_t, so the cast loses
// nothing; strong::IterationsAllowed then decides whether the count is accepted.
std::optional<std::uint32_t> ParseIterations(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const auto count = static_cast<std::uint32_t>(std::stoul(text));
  if (!strong::IterationsAllowed(count)) return std::nullopt;
  return count;
}

// A check that stores a value that may not be empty.
std::function<void(const std::string&)> NotEmpty(std::optional<std::string>& target, std::string problem) {
  // The lambda keeps a reference to target, a field of this CommandLine's options_, so it stays
  // valid as long as the parser that holds the lambda; an empty value throws instead of being
  // stored.
  return [&target, problem](const std::string& value) {
    if (value.empty()) throw BadValue(problem);
    target = value;
  };
}

void CheckShareLinkName(const std::string& name) {
  if (!IsShareLinkName(name)) throw BadValue("a share link's NAME is 1 to 64 letters, digits, '.', '_' or '-'");
}

// Flags expect no value; Parse uses this to refuse "--name=value" for them and to decide whether
// the next word is consumed as a value.
bool IsFlag(const CLI::Option& option) { return option.get_expected_max() == 0; }

// An option that may be given more than once, one value each time, all kept.
CLI::Option* Repeatable(CLI::Option* option) {
  // Each occurrence takes exactly one word and all are kept, overriding the TakeLast default the
  // constructor sets, so "-u a -u b" keeps both a and b.
  return option->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The rules of the options that name an account or the shared password,
// for commands that need a password to lock with.
std::optional<std::string> CheckLockCredentials(const CliOptions& options) {
  // Checks run in this order and the first broken rule is the message: "--single-password -u x"
  // fails the second, and "--password-file f" alone fails the third.
  if (options.passwordFile && options.passwordStdin) return "give either --password-file or --password-stdin, not both";
  if (options.singlePassword && !options.accounts.empty())
    return "--single-password cannot be combined with -u or --users-file";
  if (!options.singlePassword && options.passwordFile) return "--password-file needs --single-password";
  return std::nullopt;
}

// ... and for share and recover, which name one account (or the single
// password) to use.
std::optional<std::string> CheckOneAccount(const CliOptions& options) {
  // Counts each -u account plus one for --single-password; exactly one is required, so "-u a
  // --single-password" (2) and no account at all (0) are both refused.
  if (options.accounts.size() + (options.singlePassword ? 1 : 0) != 1)
    return "give one account with -u ID[:PASSWORD], or --single-password";
  if (options.passwordFile && options.passwordStdin) return "give either --password-file or --password-stdin, not both";
  if (!options.singlePassword && options.passwordFile) return "--password-file needs --single-password";
  return std::nullopt;
}

class LockCommandLine : public CommandLine {
 public:
  LockCommandLine() : CommandLine(Command::kLock, "lock") {
    AddRecursive();
    AddCredentials(/*usersFile=*/true);
    AddPageOptions();
    AddShareLinks();
    AddLinksFile();
    AddSettings();
    AddBackupDir();
    AddThreads();
    AddProject();
  }

 private:
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    options.paths = std::move(words);
    // A lock with --share-link records link keys, so a file to keep them in is required.
    if (!options.shareLinks.empty() && !options.linksFile)
      return "--share-link needs --links-file FILE, where the links' keys are kept for share";
    // A project brings its own files.
    if (options.paths.empty() && !options.projectFile) return "no PATH given";
    return CheckLockCredentials(options);
  }
};

class UnlockCommandLine : public CommandLine {
 public:
  UnlockCommandLine() : CommandLine(Command::kUnlock, "unlock") {
    AddRecursive();
    AddSettings();
    AddBackupDir();
    AddProject();
  }

 private:
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    options.paths = std::move(words);
    if (options.paths.empty() && !options.projectFile) return "no PATH given";
    return std::nullopt;
  }
};

// project create FILE [PATH...] takes what lock takes to describe the
// project; project show FILE prints one.
class ProjectCreateCommandLine : public CommandLine {
 public:
  ProjectCreateCommandLine() : CommandLine(Command::kProjectCreate, "project create") {
    AddRecursive();
    AddCredentials(/*usersFile=*/true);
    AddPageOptions();
    AddSettings();
  }

 private:
  // The first word is the project FILE and every later word a PATH; the PATH list may be empty.
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    if (words.empty()) return "no project FILE given";
    options.projectFile = words.front();
    options.paths.assign(words.begin() + 1, words.end());
    return CheckLockCredentials(options);
  }
};

class ProjectShowCommandLine : public CommandLine {
 public:
  ProjectShowCommandLine() : CommandLine(Command::kProjectShow, "project show") {
    AddSettings();
    AddShowPasswords();
  }

 private:
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    if (words.empty()) return "no project FILE given";
    if (words.size() > 1) return "project show takes one FILE";
    options.projectFile = words.front();
    return std::nullopt;
  }
};

class ShareCommandLine : public CommandLine {
 public:
  ShareCommandLine() : CommandLine(Command::kShare, "share") {
    AddCredentials(/*usersFile=*/false);
    AddSharedPage();
    AddLink();
    AddLinksFile();
    AddSettings();
  }

 private:
  // Two modes: with --link the key comes from --links-file and no account option is allowed;
  // without it exactly one account must be named and --links-file is refused. The URL is checked
  // last, so mode errors are reported before a missing URL.
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    if (words.size() > 1) return "share takes one URL";
    if (!words.empty()) options.shareUrl = words.front();
    if (options.shareLinkName) {
      if (!options.accounts.empty() || options.singlePassword || options.passwordFile || options.passwordStdin)
        return "give either --link NAME or an account, not both";
      if (!options.linksFile) return "--link needs --links-file FILE, the file lock kept the link's key in";
    } else {
      if (options.linksFile) return "--links-file goes with --link NAME";
      if (std::optional<std::string> problem = CheckOneAccount(options)) return problem;
    }
    if (options.shareUrl.empty()) return "no URL given";
    return std::nullopt;
  }
};

class RecoverCommandLine : public CommandLine {
 public:
  RecoverCommandLine() : CommandLine(Command::kRecover, "recover") {
    AddRecursive();
    AddCredentials(/*usersFile=*/false);
    AddSettings();
  }

 private:
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    options.paths = std::move(words);
    // Account rules are checked before PATH, so a missing account is reported even when no PATH
    // was given either.
    if (std::optional<std::string> problem = CheckOneAccount(options)) return problem;
    if (options.paths.empty()) return "no PATH given";
    return std::nullopt;
  }
};

}  // namespace

CommandLine::CommandLine(Command command, std::string name)
    : command_(command), name_(std::move(name)), app_(std::make_unique<CLI::App>()) {
  // options_ is filled by the bound options and by Collect; Parse returns a copy of it.
  options_.command = command;
  // -h and --help are read before CLI11 sees the line, in the order given.
  app_->set_help_flag();
  // An option given twice keeps its last value; repeatable ones say so.
  app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Positional words land in words_, which Parse hands to Finish; the name "words" has no leading
  // dash, so Takes never matches it.
  app_->add_option("words", words_)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CommandLine::~CommandLine() = default;

bool CommandLine::Takes(std::string_view name) const {
  // Names shorter than two characters or without a leading dash are never options, which keeps the
  // positional "words" out of lookups.
  if (name.size() < 2 || name[0] != '-') return false;
  return app_->get_option_no_throw(std::string(name)) != nullptr;
}

void CommandLine::AddSwitch(const std::string& names, std::optional<bool>& target) {
  // Each Switch is allocated on its own so the address of its value, which CLI11 writes to, stays
  // fixed as switches_ grows; a plain vector of Switch could move it.
  auto toggle = std::make_unique<Switch>(Switch{nullptr, false, &target});
  toggle->option = app_->add_flag(names, toggle->value);
  switches_.push_back(std::move(toggle));
}

void CommandLine::AddRecursive() { app_->add_flag("-r,--recursive", options_.recursive); }

void CommandLine::AddSettings() {
  app_->add_option("--settings")->each(NotEmpty(options_.settingsFile, "option --settings needs a file name"));
}

void CommandLine::AddCredentials(bool usersFile) {
  // user_ and usersFile_ are kept to spot their occurrences in Collect; without usersFile,
  // usersFile_ stays null and never matches an entry of the parse order.
  user_ = Repeatable(app_->add_option("-u,--user", users_));
  if (usersFile) usersFile_ = Repeatable(app_->add_option("--users-file", usersFiles_));
  app_->add_flag("--single-password", options_.singlePassword);
  app_->add_option("--password-file")->each([this](const std::string& file) { options_.passwordFile = file; });
  app_->add_flag("--password-stdin", options_.passwordStdin);
}

void CommandLine::AddPageOptions() {
  app_->add_option("--template")->each([this](const std::string& name) { options_.templateName = name; });
  app_->add_option("--templates-dir")
      ->each(NotEmpty(options_.templatesDir, "option --templates-dir needs a folder name"));
  AddSwitch("--session-cookies,!--no-session-cookies", options_.sessionCookies);
  AddSwitch("--double-byte,!--no-double-byte", options_.doubleByte);
  AddSwitch("--backup,!--no-backup", options_.backupFiles);
  // --redirect URL and --no-redirect are separate options so that Collect can apply them in the
  // order typed.
  redirect_ = Repeatable(app_->add_option("--redirect", redirectUrls_));
  noRedirect_ = app_->add_flag("--no-redirect");
  AddSwitch("--strong,!--no-strong", options_.strongFormat);
  app_->add_option("--iterations")->each([this](const std::string& text) {
    options_.iterations = ParseIterations(text);
    // ParseIterations gives nullopt for non-digits, more than nine digits, or a count
    // IterationsAllowed refuses; each gets the same message.
    if (!options_.iterations) {
      throw BadValue("--iterations needs a number from " + std::to_string(strong::kMinIterations) + " to " +
                     std::to_string(strong::kMaxIterations));
    }
  });
}

void CommandLine::AddBackupDir() {
  app_->add_option("--backup-dir")->each(NotEmpty(options_.backupDir, "option --backup-dir needs a folder name"));
}

void CommandLine::AddProject() {
  app_->add_option("--project")->each([this](const std::string& file) { options_.projectFile = file; });
}

void CommandLine::AddThreads() {
  app_->add_option("--threads")->each([this](const std::string& text) {
    const std::optional<std::size_t> threads = ParseThreads(text);
    if (!threads) throw BadValue("option --threads needs a number from 1 to " + std::to_string(kMostThreads));
    options_.threads = *threads;
  });
}

void CommandLine::AddShareLinks() {
  // Each name is checked and appended in the order given; a repeat throws, so "--share-link a
  // --share-link a" fails with "share link a given twice".
  Repeatable(app_->add_option("--share-link"))->each([this](const std::string& name) {
        CheckShareLinkName(name);
        std::vector<std::string>& links = options_.shareLinks;
        if (std::find(links.begin(), links.end(), name) != links.end())
          throw BadValue("share link " + name + " given twice");
        links.push_back(name);
      });
}

void CommandLine::AddLinksFile() {
  app_->add_option("--links-file")->each(NotEmpty(options_.linksFile, "option --links-file needs a file name"));
}

void CommandLine::AddSharedPage() {
  app_->add_option("--page")->each(NotEmpty(options_.sharedPage, "option --page needs a file name"));
}

void CommandLine::AddLink() {
  app_->add_option("--link")->each([this](const std::string& name) {
    CheckShareLinkName(name);
    options_.shareLinkName = name;
  });
}

void CommandLine::AddShowPasswords() { app_->add_flag("--show-passwords", options_.showPasswords); }

void CommandLine::Collect() {
  std::size_t user = 0, usersFile = 0, redirect = 0;
  // parse_order has one entry per occurrence, so each entry for -u, --users-file or --redirect
  // takes the next unread value of that option. Example: "-u a:x --users-file f -u b" gives
  // accounts a with password x, the file f, then b with passwordMissing.
  for (const CLI::Option* option : app_->parse_order()) {
    if (option == user_ && user < users_.size()) {
      const std::string& given = users_[user++];
      CliOptions::Account account;
      // Only the first colon splits, so "a:b:c" gives ID a and password "b:c"; "a:" gives an empty
      // password, not a missing one.
      if (std::size_t colon = given.find(':'); colon != std::string::npos) {
        account.user.userId = given.substr(0, colon);
        account.user.password = given.substr(colon + 1);
      } else {
        account.user.userId = given;
        account.passwordMissing = true;
      }
      options_.accounts.push_back(account);
    } else if (option == usersFile_ && usersFile < usersFiles_.size()) {
      CliOptions::Account account;
      account.usersFile = usersFiles_[usersFile++];
      options_.accounts.push_back(account);
    } else if (option == redirect_ && redirect < redirectUrls_.size()) {
      options_.redirect = true;
      options_.redirectUrl = redirectUrls_[redirect++];
    } else if (option == noRedirect_) {
      options_.redirect = false;
    }
  }
  // Switches not given leave their target unset; given ones store the value CLI11 set, false for
  // the "--no-" name.
  for (const auto& toggle : switches_) {
    if (toggle->option->count() > 0) *toggle->target = toggle->value;
  }
}

std::optional<CliOptions> CommandLine::Parse(const std::vector<std::string>& args, const ElsewhereText& elsewhere,
                                             std::string& error) {
  // The words are read one by one first, the way a reader of the line takes
  // them: each option with its value (the next word, whatever it looks
  // like, or "--name=value"), so that the first word that does not fit is
  // the one reported, and help asked for before it is given.
  std::vector<std::string> words;
  // After "--" every word is positional, even those that start with a dash.
  bool onlyWords = false;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    // Empty words and a lone "-" count as positional words.
    if (onlyWords || arg.empty() || arg[0] != '-' || arg == "-") {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyWords = true;
      // The "--" itself is passed on so CLI11 also reads the rest as positional.
      words.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only long options split at the first '=': "--threads=4" becomes the name "--threads" and the
    // value "4".
    if (arg.starts_with("--")) {
      if (std::size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    // Help returns a fresh CliOptions at once, so later words are not checked; an error in an
    // earlier word is returned instead.
    if (name == "-h" || name == "--help") {
      CliOptions help;
      help.command = Command::kHelp;
      return help;
    }
    const CLI::Option* option = Takes(name) ? app_->get_option_no_throw(name) : nullptr;
    if (!option) {
      // elsewhere is given the name without any "=value".
      error = elsewhere(name);
      return std::nullopt;
    }
    // words is rebuilt with every option and its value as separate words, so CLI11 receives a
    // regular line.
    words.push_back(name);
    if (IsFlag(*option)) {
      if (inlineValue) {
        error = "option " + name + " takes no value";
        return std::nullopt;
      }
    } else if (inlineValue) {
      words.push_back(*inlineValue);
    } else if (index + 1 < args.size()) {
      words.push_back(args[++index]);
    } else {
      error = "option " + name + " needs a value";
      return std::nullopt;
    }
  }
  try {
    // CLI11's vector overload of parse takes the arguments in reverse order, hence the reversed
    // copy.
    app_->parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const BadValue& e) {
    error = e.what();
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return std::nullopt;
  }
  // Collect runs only after a successful parse and before Finish, whose rules read the accounts
  // and redirect it fills.
  Collect();
  // words_ is moved out here and options_ keeps what Collect added, so each CommandLine serves one
  // Parse.
  if (std::optional<std::string> problem = Finish(std::move(words_), options_)) {
    error = *problem;
    return std::nullopt;
  }
  return options_;
}

// Each entry builds its own CLI11 parser and CliOptions, so a fresh list is needed for each line
// to parse.
std::vector<std::unique_ptr<CommandLine>> AllCommandLines() {
  std::vector<std::unique_ptr<CommandLine>> all;
  all.push_back(std::make_unique<LockCommandLine>());
  all.push_back(std::make_unique<UnlockCommandLine>());
  all.push_back(std::make_unique<ProjectCreateCommandLine>());
  all.push_back(std::make_unique<ProjectShowCommandLine>());
  all.push_back(std::make_unique<ShareCommandLine>());
  all.push_back(std::make_unique<RecoverCommandLine>());
  return all;
}

}  // namespace quorvel::cli

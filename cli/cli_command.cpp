/*
 * Implements the shared half of every quorvel-cli command: the CLI11 parser, the helpers that
 * declare options on it, and the reading of a command line into a CliOptions. The options must all
 * be declared through the Add* helpers before Parse is called, since Parse asks the parser which
 * names exist. Parse checks the words itself first, then hands them to CLI11, which fills options_
 * and the member vectors through the bound targets and callbacks. Collect then rebuilds what
 * depends on the order the options were given in (accounts, redirect, switches), and the command's
 * own Finish applies the rules for how options go together.
 */
#include "cli/cli_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "engine/share_links.h"
#include "engine/strong_format.h"

namespace quorvel::cli {
namespace {

// At most 9 digits keeps the value below 1,000,000,000, so it fits the 32-bit cast; "600000" gives
// 600000 if strong::IterationsAllowed accepts it, while "", "-5" and "1e6" give nullopt.
std::optional<std::uint32_t> ParseIterations(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const auto count = static_cast<std::uint32_t>(std::stoul(text));
  if (!strong::IterationsAllowed(count)) return std::nullopt;
  return count;
}

// A flag is an option that expects no value; Parse uses this to refuse "--flag=value" and to avoid
// taking the next word as a value.
bool IsFlag(const CLI::Option& option) { return option.get_expected_max() == 0; }

// An option that may be given more than once, one value each time, all kept.
CLI::Option* Repeatable(CLI::Option* option) {
  // The constructor sets TakeLast as the default policy, so this is overridden here with TakeAll
  // to keep every occurrence, one value each.
  return option->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// A size as --embed-limit takes it: a number of bytes, or of K, M or G
// (1024, 1024^2, 1024^3 bytes) with that letter after it, in either case.
std::optional<std::uint64_t> ParseSize(const std::string& text) {
  // Examples: "500K" gives 500 × 1024 = 512000, "2m" gives 2097152, and "0" gives 0; "K" alone
  // leaves no digits and gives nullopt, and so does "1.5M".
  std::string digits = text;
  std::uint64_t unit = 1;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'k': case 'K': unit = 1ULL << 10; break;
      case 'm': case 'M': unit = 1ULL << 20; break;
      case 'g': case 'G': unit = 1ULL << 30; break;
      default: break;
    }
    if (unit != 1) digits.pop_back();
  }
  if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(digits) * unit;
}

}  // namespace

// The positional "words" option collects everything that is not an option, in order, for Finish.
CliCommand::CliCommand(Command command, std::string name)
    : name_(std::move(name)), app_(std::make_unique<CLI::App>()) {
  options_.command = command;
  // -h and --help are read before CLI11 sees the line, in the order given.
  app_->set_help_flag();
  // An option given twice keeps its last value; repeatable ones say so.
  app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app_->add_option("words", words_)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CliCommand::~CliCommand() = default;

// Without a leading '-', a word never matches an option, so the positional "words" option is never
// reported as taken.
bool CliCommand::Takes(std::string_view name) const {
  if (name.size() < 2 || name[0] != '-') return false;
  return app_->get_option_no_throw(std::string(name)) != nullptr;
}

CLI::Option* CliCommand::AddValue(const std::string& names, std::function<void(const std::string&)> take,
                                  bool repeatable) {
  // The option is unchecked, so take can see values in any form and throw BadValue with its own
  // message.
  CLI::Option* option = app_->add_option(names);
  if (repeatable) Repeatable(option);
  return option->each(std::move(take));
}

void CliCommand::AddText(const std::string& names, std::optional<std::string>& target, const char* emptyProblem) {
  // target is captured by reference, so it must live as long as the parser; here every target is a
  // member of options_.
  AddValue(names, [&target, emptyProblem](const std::string& value) {
    if (emptyProblem && value.empty()) throw BadValue(emptyProblem);
    target = value;
  });
}

void CliCommand::AddFlag(const std::string& names, bool& target) { app_->add_flag(names, target); }

void CliCommand::AddSwitch(const std::string& names, std::optional<bool>& target) {
  // Each Switch is allocated on its own so that the address of its value, which add_flag keeps,
  // stays valid when switches_ grows. The "!" name sets value to false, and target is written only
  // in Collect.
  auto toggle = std::make_unique<Switch>(Switch{nullptr, false, &target});
  toggle->option = app_->add_flag(names, toggle->value);
  switches_.push_back(std::move(toggle));
}

void CliCommand::AddRecursive() { AddFlag("-r,--recursive", options_.recursive); }

void CliCommand::AddSettings() { AddText("--settings", options_.settingsFile, "option --settings needs a file name"); }

void CliCommand::AddCredentials(bool usersFile) {
  // -u and --users-file are bound to plain vectors. Their order relative to each other is rebuilt
  // in Collect from parse_order.
  user_ = Repeatable(app_->add_option("-u,--user", users_));
  if (usersFile) usersFile_ = Repeatable(app_->add_option("--users-file", usersFiles_));
  AddFlag("--single-password", options_.singlePassword);
  AddText("--password-file", options_.passwordFile);
  AddFlag("--password-stdin", options_.passwordStdin);
}

void CliCommand::AddPageOptions() {
  AddText("--template", options_.templateName);
  AddText("--templates-dir", options_.templatesDir, "option --templates-dir needs a folder name");
  AddSwitch("--session-cookies,!--no-session-cookies", options_.sessionCookies);
  AddSwitch("--double-byte,!--no-double-byte", options_.doubleByte);
  AddSwitch("--backup,!--no-backup", options_.backupFiles);
  redirect_ = Repeatable(app_->add_option("--redirect", redirectUrls_));
  // --redirect and --no-redirect are not tied to each other here; Collect lets whichever comes
  // last decide.
  noRedirect_ = app_->add_flag("--no-redirect");
  AddSwitch("--strong,!--no-strong", options_.strongFormat);
  // options_.iterations is set before the check, so a refused value leaves it as nullopt while the
  // BadValue stops the parse.
  AddValue("--iterations", [this](const std::string& text) {
    options_.iterations = ParseIterations(text);
    if (!options_.iterations) {
      throw BadValue("--iterations needs a number from " + std::to_string(strong::kMinIterations) + " to " +
                     std::to_string(strong::kMaxIterations));
    }
  });
}

void CliCommand::AddAssetOptions() {
  AddSwitch("--assets,!--no-assets", options_.assets);
  // The size is checked through ParseSize, and the message gives the forms it accepts.
  AddValue("--embed-limit", [this](const std::string& text) {
    options_.embedLimit = ParseSize(text);
    if (!options_.embedLimit) throw BadValue("option --embed-limit needs a size such as 500K, 2M or 0");
  });
  AddValue(
      "--public",
      [this](const std::string& pattern) {
        // Each pattern is appended, so "--public a --public b" keeps both, in order.
        if (pattern.empty()) throw BadValue("option --public needs a pattern");
        options_.publicPatterns.push_back(pattern);
      },
      /*repeatable=*/true);
}

void CliCommand::AddBackupDir() {
  AddText("--backup-dir", options_.backupDir, "option --backup-dir needs a folder name");
}

void CliCommand::AddProject() { AddText("--project", options_.projectFile); }

void CliCommand::AddLinksFile() {
  AddText("--links-file", options_.linksFile, "option --links-file needs a file name");
}

void CliCommand::CheckShareLinkName(const std::string& name) {
  if (!IsShareLinkName(name)) throw BadValue("a share link's NAME is 1 to 64 letters, digits, '.', '_' or '-'");
}

std::optional<std::string> CliCommand::CheckLockCredentials(const CliOptions& options) {
  // Example: "--single-password -u alice" is refused by the second rule, and "--password-file
  // pw.txt" without --single-password by the third.
  if (options.passwordFile && options.passwordStdin) return "give either --password-file or --password-stdin, not both";
  if (options.singlePassword && !options.accounts.empty())
    return "--single-password cannot be combined with -u or --users-file";
  if (!options.singlePassword && options.passwordFile) return "--password-file needs --single-password";
  return std::nullopt;
}

std::optional<std::string> CliCommand::CheckOneAccount(const CliOptions& options) {
  // A --users-file counts as one account just like a -u. So "-u alice" passes, nothing at all
  // fails, and "-u alice --single-password" fails because the sum is 2.
  if (options.accounts.size() + (options.singlePassword ? 1 : 0) != 1)
    return "give one account with -u ID[:PASSWORD], or --single-password";
  if (options.passwordFile && options.passwordStdin) return "give either --password-file or --password-stdin, not both";
  if (!options.singlePassword && options.passwordFile) return "--password-file needs --single-password";
  return std::nullopt;
}

void CliCommand::Collect() {
  std::size_t user = 0, usersFile = 0, redirect = 0;
  // parse_order holds one entry per occurrence, so each time -u appears the next string in users_
  // is taken. The size checks keep an index from running past its vector.
  for (const CLI::Option* option : app_->parse_order()) {
    if (option == user_ && user < users_.size()) {
      const std::string& given = users_[user++];
      CliOptions::Account account;
      // The split is at the first colon, so "a:b:c" gives ID "a" and password "b:c"; "bob" alone
      // is marked passwordMissing so a password can be obtained another way.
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
  // A switch that never appeared leaves its target nullopt, which is different from one that was
  // explicitly turned off.
  for (const auto& toggle : switches_) {
    if (toggle->option->count() > 0) *toggle->target = toggle->value;
  }
}

std::optional<CliOptions> CliCommand::Parse(const std::vector<std::string>& args, const ElsewhereText& elsewhere,
                                             std::string& error) {
  // The words are read one by one first, the way a reader of the line takes
  // them: each option with its value (the next word, whatever it looks
  // like, or "--name=value"), so that the first word that does not fit is
  // the one reported, and help asked for before it is given.
  std::vector<std::string> words;
  bool onlyWords = false;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    // "-" is a positional word, and after "--" every word is positional, even one that starts with
    // '-'.
    if (onlyWords || arg.empty() || arg[0] != '-' || arg == "-") {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyWords = true;
      words.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only long options are split at '='. "-u=x" keeps the whole text as its name, so it is not
    // taken and is reported through elsewhere.
    if (arg.starts_with("--")) {
      if (std::size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    // Help is honoured only if it comes before the first bad word, because any error earlier in
    // the loop has already returned.
    if (name == "-h" || name == "--help") {
      CliOptions help;
      help.command = Command::kHelp;
      return help;
    }
    // An option this command does not take stops the scan here. elsewhere is asked for the
    // message, naming the commands that do take it, or saying it is unknown.
    const CLI::Option* option = Takes(name) ? app_->get_option_no_throw(name) : nullptr;
    if (!option) {
      error = elsewhere(name);
      return std::nullopt;
    }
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
    // CLI11's vector form of parse expects the arguments in reverse order, so the words are
    // reversed here.
    app_->parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const BadValue& e) {
    error = e.what();
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return std::nullopt;
  }
  Collect();
  // words_ is moved into Finish, which returns the first rule broken, if any.
  if (std::optional<std::string> problem = Finish(std::move(words_), options_)) {
    error = *problem;
    return std::nullopt;
  }
  return options_;
}

}  // namespace quorvel::cli

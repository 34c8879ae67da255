// One quorvel-cli command (lock, unlock, project create, project show,
// share, recover): the options it takes, declared on a CLI11 parser of its
// own, the rules for how they go together, and what it does. Each command
// is a class of its own in a file of its own (commands.h lists them); this
// base class reads the command line and declares the options that several
// commands share.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "platform/tool_paths.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quorvel::cli {

class CliCommand {
 public:
  virtual ~CliCommand();
  CliCommand(const CliCommand&) = delete;
  CliCommand& operator=(const CliCommand&) = delete;

  // The command's words as typed: "lock", "project create".
  const std::string& Name() const { return name_; }
  // True when the command takes the option `name` ("-u", "--user").
  bool Takes(std::string_view name) const;

  // What to say of an option this command does not take: where it applies
  // instead, or that it is unknown. Given `name` as typed.
  using ElsewhereText = std::function<std::string(const std::string& name)>;

  // Parses the words after the command's name. Nullopt with `error` set on
  // a usage error; a CliOptions of Command::kHelp when -h or --help comes
  // before any error.
  std::optional<CliOptions> Parse(const std::vector<std::string>& args, const ElsewhereText& elsewhere,
                                  std::string& error);

  // Does what the command line `options` (from Parse) asks, printing its
  // report, and returns the exit status. May throw UsageError
  // (command_support.h) for a command line that turns out unusable before
  // anything was changed.
  virtual int Run(const CliOptions& options, const platform::ToolPaths& paths) const = 0;

 protected:
  CliCommand(Command command, std::string name);

  // A value an option cannot take, thrown from the checks run on the
  // values read; its text is the usage error.
  class BadValue : public std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // The positional words in the order given, and the rules the whole
  // command line must keep: the first rule broken, if any.
  virtual std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const = 0;

  // The options being read, for the declarations below to fill.
  CliOptions& options() { return options_; }

  // One option with a value (`names` as CLI11 takes them, "-u,--user"):
  // `take` is given each value in the order given and throws BadValue for
  // one it cannot use. Given twice, the option keeps what `take` made of
  // the last value, unless it is made repeatable (`repeatable`).
  CLI::Option* AddValue(const std::string& names, std::function<void(const std::string&)> take,
                        bool repeatable = false);
  // An option whose value is kept as given; with `emptyProblem`, an empty
  // value is refused with that text.
  void AddText(const std::string& names, std::optional<std::string>& target, const char* emptyProblem = nullptr);
  void AddFlag(const std::string& names, bool& target);
  // "--name,!--no-name": the last one given sets `target`.
  void AddSwitch(const std::string& names, std::optional<bool>& target);

  // Option groups that several commands take.
  void AddRecursive();
  void AddSettings();
  // -u, --single-password, --password-file, --password-stdin, and with
  // `usersFile` --users-file.
  void AddCredentials(bool usersFile);
  // How the pages behave: template, cookies, backups, redirect, format.
  void AddPageOptions();
  // --assets, --no-assets, --public GLOB, --embed-limit SIZE.
  void AddAssetOptions();
  void AddBackupDir();
  void AddProject();
  void AddLinksFile();

  // Throws BadValue unless `name` can name a share link.
  static void CheckShareLinkName(const std::string& name);
  // The rules of the options that name the accounts or the shared password
  // to lock with ...
  static std::optional<std::string> CheckLockCredentials(const CliOptions& options);
  // ... and the one account (or single password) share and recover use.
  static std::optional<std::string> CheckOneAccount(const CliOptions& options);

 private:
  // Turns the options CLI11 has parsed, in the order given, into accounts,
  // the redirect setting and the switches.
  void Collect();

  std::string name_;
  std::unique_ptr<CLI::App> app_;
  CliOptions options_;
  std::vector<std::string> words_;

  // Options whose occurrences are read back in order after parsing.
  CLI::Option* user_ = nullptr;
  CLI::Option* usersFile_ = nullptr;
  CLI::Option* redirect_ = nullptr;
  CLI::Option* noRedirect_ = nullptr;
  std::vector<std::string> users_;
  std::vector<std::string> usersFiles_;
  std::vector<std::string> redirectUrls_;
  struct Switch {
    CLI::Option* option;
    bool value;
    std::optional<bool>* target;
  };
  std::vector<std::unique_ptr<Switch>> switches_;
};

}  // namespace quorvel::cli

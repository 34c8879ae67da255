// The command line of each quorvel-cli command (lock, unlock, project
// create, project show, share, recover): the options it takes, declared on
// a CLI11 parser of its own, and the rules for how they go together.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quorvel::cli {

class CommandLine {
 public:
  virtual ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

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

 protected:
  CommandLine(Command command, std::string name);

  // The positional words in the order given, and the rules the whole
  // command line must keep: the first rule broken, if any.
  virtual std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const = 0;

  // Option groups, declared by the commands that take them.
  void AddRecursive();
  void AddSettings();
  // -u, --single-password, --password-file, --password-stdin, and with
  // `usersFile` --users-file.
  void AddCredentials(bool usersFile);
  // How the pages behave: template, cookies, backups, redirect, format.
  void AddPageOptions();
  void AddBackupDir();
  void AddProject();
  void AddThreads();
  void AddShareLinks();
  void AddLinksFile();
  void AddSharedPage();
  void AddLink();
  void AddShowPasswords();

 private:
  void AddSwitch(const std::string& names, std::optional<bool>& target);
  // Turns the options CLI11 has parsed, in the order given, into accounts
  // and the redirect setting.
  void Collect();

  Command command_;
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

// Every command's command line, in the order the help lists them.
std::vector<std::unique_ptr<CommandLine>> AllCommandLines();

}  // namespace quorvel::cli

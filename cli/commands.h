// Every quorvel-cli command, each a class of its own (CliCommand) in a file
// of its own, and the reading of a whole command line: the command's words,
// then its options.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_options.h"

namespace quorvel::cli {

std::unique_ptr<CliCommand> MakeLockCommand();           // lock_command.cpp
std::unique_ptr<CliCommand> MakeUnlockCommand();         // unlock_command.cpp
std::unique_ptr<CliCommand> MakeProjectCreateCommand();  // project_commands.cpp
std::unique_ptr<CliCommand> MakeProjectShowCommand();    // project_commands.cpp
std::unique_ptr<CliCommand> MakeShareCommand();          // share_command.cpp
std::unique_ptr<CliCommand> MakeRecoverCommand();        // recover_command.cpp

// Every command, in the order the help lists them.
std::vector<std::unique_ptr<CliCommand>> AllCommands();

struct ParsedCommandLine {
  CliOptions options;
  // The command to run with `options`; none for help and --version.
  std::unique_ptr<CliCommand> command;
};

// Parses argv[1..]. On a usage error returns nullopt and sets `error`.
std::optional<ParsedCommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

}  // namespace quorvel::cli

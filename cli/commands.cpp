/*
 * Turns argv[1..] into a command and its options. Help and --version are answered directly.
 * "project" is joined with its action into a two-word command name, the matching CliCommand from
 * AllCommands parses the remaining words, and a callback tells that parser which other commands
 * accept an option it rejects.
 */
#include "cli/commands.h"

#include <algorithm>

namespace quorvel::cli {

// This order is both the help listing and the lookup order; find_if takes the first command whose
// name matches.
std::vector<std::unique_ptr<CliCommand>> AllCommands() {
  std::vector<std::unique_ptr<CliCommand>> all;
  all.push_back(MakeLockCommand());
  all.push_back(MakeUnlockCommand());
  all.push_back(MakeProjectCreateCommand());
  all.push_back(MakeProjectShowCommand());
  all.push_back(MakeShareCommand());
  all.push_back(MakeRecoverCommand());
  return all;
}

std::optional<ParsedCommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  if (args.empty()) {
    error = "missing command (lock or unlock)";
    return std::nullopt;
  }
  const std::string& command = args[0];
  // Help returns a default-built result that has no command to run.
  if (command == "-h" || command == "--help" || command == "help") return ParsedCommandLine{};
  if (command == "--version") {
    ParsedCommandLine version;
    version.options.command = Command::kVersion;
    return version;
  }
  // `words` counts how many leading arguments name the command, 1 for most commands and 2 for
  // "project create" or "project show", and those are skipped before parsing options.
  std::size_t words = 1;
  std::string name = command;
  if (command == "project") {
    const std::string action = args.size() > 1 ? args[1] : "";
    if (action != "create" && action != "show") {
      error = action.empty() ? "project needs create or show"
                             : "unknown project command '" + action + "' (expected create or show)";
      return std::nullopt;
    }
    name += " " + action;
    words = 2;
  }
  // A fresh set of commands is made on each call; the one that matches is moved into the result.
  std::vector<std::unique_ptr<CliCommand>> commands = AllCommands();
  auto found = std::find_if(commands.begin(), commands.end(),
                            [&](const std::unique_ptr<CliCommand>& line) { return line->Name() == name; });
  if (found == commands.end()) {
    error = "unknown command '" + command + "' (expected lock, unlock, project, share or recover)";
    return std::nullopt;
  }
  // An option of another command is named as such, with the commands that
  // take it.
  auto elsewhere = [&](const std::string& option) {
    std::vector<std::string> takers;
    for (const auto& line : commands) {
      if (line->Takes(option)) takers.push_back(line->Name());
    }
    if (takers.empty()) return "unknown option " + option;
    std::string list = takers.front();
    // Takers are joined with commas and a final "and": lock, share and recover give "lock, share
    // and recover".
    for (std::size_t i = 1; i < takers.size(); ++i) list += (i + 1 == takers.size() ? " and " : ", ") + takers[i];
    return "option " + option + " applies to " + list + " only";
  };
  std::optional<CliOptions> options =
      (*found)->Parse(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(words), args.end()),
                      elsewhere, error);
  if (!options) return std::nullopt;
  ParsedCommandLine parsed{std::move(*options), nullptr};
  // -h or --help after the command asks for the help alone.
  if (parsed.options.command != Command::kHelp) parsed.command = std::move(*found);
  return parsed;
}

}  // namespace quorvel::cli

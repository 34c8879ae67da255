// quorvel-cli: locks and unlocks pages from the command line, for build
// pipelines, with the same engine as the desktop wizard. Each command is a
// class of its own (commands.h); this file reads the command line, answers
// --help and --version, and turns what escapes a command into its exit
// status.
#include <malloc.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/run_printer.h"
#include "cli/terminal_text.h"
#include "platform/tool_paths.h"

namespace quorvel::cli {
namespace {

// The version, and where this copy keeps its settings and finds its
// templates: one "settings:" line, then one "templates:" line per folder in
// the order a template name is looked up.
void PrintVersion(const platform::ToolPaths& paths) {
  std::puts("quorvel-cli " QUORVEL_VERSION);
  std::printf("settings: %s\n", TerminalText(paths.settingsFile).c_str());
  for (const std::string& folder : paths.TemplateFolders())
    std::printf("templates: %s\n", TerminalText(folder).c_str());
}

int RunCommand(int argc, char** argv) {
#ifdef __GLIBC__
  // A lock run allocates buffers the size of each page, one page after
  // another; keeping freed memory for the next page instead of handing it
  // back spares the kernel from clearing it again for every file.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<ParsedCommandLine> parsed = ParseCommandLine(args, error);
  if (!parsed) {
    PrintLines(stderr, error, "quorvel-cli: ");
    std::fputs("Try 'quorvel-cli --help' for more information.\n", stderr);
    return kExitUsage;
  }
  const CliOptions& options = parsed->options;
  if (options.command == Command::kHelp) {
    std::fputs(kUsageText, stdout);
    return kExitOk;
  }
  const platform::ToolPaths paths =
      platform::LocateToolPaths({.settingsFile = options.settingsFile.value_or(""),
                                 .templatesFolder = options.templatesDir.value_or("")});
  if (options.command == Command::kVersion) {
    PrintVersion(paths);
    return kExitOk;
  }
  try {
    return parsed->command->Run(options, paths);
  } catch (const UsageError& e) {
    PrintLines(stderr, e.what(), "quorvel-cli: ");
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // Outside a run's files (a run reports those itself): say so, never abort.
    std::fputs("quorvel-cli: not enough memory\n", stderr);
    return kExitRefused;
  }
}

// A report that did not reach its reader (a full disk, a closed pipe) makes
// the command fail, whatever it did.
int Main(int argc, char** argv) {
  const int status = RunCommand(argc, argv);
  if (std::optional<std::string> failure = StandardOutputFailure()) {
    PrintLines(stderr, "cannot write the report to standard output" + *failure, "quorvel-cli: ");
    return status == kExitStopped ? status : kExitRefused;
  }
  return status;
}

}  // namespace
}  // namespace quorvel::cli

int main(int argc, char** argv) { return quorvel::cli::Main(argc, argv); }

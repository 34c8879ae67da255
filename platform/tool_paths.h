// Where the tool finds its settings file and its page templates. This is
// the one place that decides it: callers hand in what the user named
// explicitly (a command-line option, a test's temporary folder) and take
// the paths from here, so a new place to look is added here alone.
#pragma once

#include <string>

namespace quorvel::platform {

// Paths the user named; an empty text means "not given".
struct ToolPathChoices {
  std::string settingsFile;
  std::string templatesFolder;
};

struct ToolPaths {
  // The settings file ("option.ini").
  std::string settingsFile;
  // The multi-user template folder, with its trailing '/'. Single-password
  // templates are in its "singlepassword/" sub-folder.
  std::string templatesFolder;
};

// The paths chosen, and for what was not chosen the files beside the
// running executable: "option.ini" and "templates/" in the application
// folder.
ToolPaths LocateToolPaths(const ToolPathChoices& chosen = {});

}  // namespace quorvel::platform

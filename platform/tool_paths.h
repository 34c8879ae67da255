// Where the tool finds its settings file, its page templates and its help
// pages. This is the one place that decides it: callers hand in what the
// user named explicitly (a command-line option, a test's temporary folder)
// and take the paths from here, so a new place to look is added here alone.
//
// A copy that carries its own files (a build folder, a portable copy: the
// program's folder holds "option.ini" or "templates/") keeps everything
// beside the executable. An installed copy reads its templates and help
// pages from the data folder installed with it ("../share/quorvel/" from
// the program's folder), the user's own templates from
// $XDG_DATA_HOME/quorvel/templates/, and keeps its settings in
// $XDG_CONFIG_HOME/quorvel/option.ini.
#pragma once

#include <string>
#include <vector>

namespace quorvel::platform {

// Paths the user named; an empty text means "not given".
struct ToolPathChoices {
  std::string settingsFile{};
  std::string templatesFolder{};
  // The folder to take as the program's own, with or without its trailing
  // '/'; empty for the folder of the running executable.
  std::string applicationFolder{};
};

struct ToolPaths {
  // The settings file ("option.ini").
  std::string settingsFile{};
  // The multi-user template folder that comes with the program (or the one
  // named), with its trailing '/'. Single-password templates are in its
  // "singlepassword/" sub-folder.
  std::string templatesFolder{};
  // The user's own template folder, laid out the same way and looked in
  // before templatesFolder; empty when there is none (a copy that carries
  // its own templates, or a template folder named explicitly).
  std::string userTemplatesFolder{};
  // The help pages, with its trailing '/'.
  std::string helpFolder{};

  // The multi-user template folders in the order a template name is looked
  // up: the user's own first.
  std::vector<std::string> TemplateFolders() const;
};

// The paths chosen, and for what was not chosen the places described atop
// this file. XDG_CONFIG_HOME and XDG_DATA_HOME are read at each call; unset,
// empty or relative, they default to ~/.config and ~/.local/share.
ToolPaths LocateToolPaths(const ToolPathChoices& chosen = {});

}  // namespace quorvel::platform

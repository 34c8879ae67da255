// Where the window finds the settings file option.ini, the page templates
// and the help pages: where platform::LocateToolPaths says (beside the
// executable, or for an installed copy the XDG folders and the installed
// data folder). Tests, screenshots and benchmarks point it at a folder of
// their own so they never touch the build's option.ini.
#pragma once

#include <string>

#include "engine/lock_run.h"
#include "engine/project_data.h"
#include "platform/tool_paths.h"

#include <QString>
#include <QStringList>

namespace quorvel::ui {

struct UiEnvironment {
  std::string applicationFolder;    // with its trailing '/'
  std::string settingsPath;         // option.ini
  std::string templatesFolder;      // the program's multi-user templates, with its trailing '/'
  std::string userTemplatesFolder;  // the user's own, looked in first; empty when there are none
  std::string helpFolder;           // the help pages, with its trailing '/'

  // Everything below `folder` (a trailing '/' is added when missing).
  static UiEnvironment ForApplicationFolder(std::string folder);
  // What platform::LocateToolPaths finds for the running executable.
  static UiEnvironment Default();

  // The folders in the form the template catalogue takes: the Template
  // dialog lists ListTemplates(singlePassword, Paths()).
  platform::ToolPaths Paths() const;
  // A lock run of `project` opens its template from the first template
  // folder that holds it.
  LockEnvironment Lock(const CProjectData& project) const;
};

// Reads the window's command line: "--app-folder DIR" takes everything from
// DIR; "--settings FILE" and "--templates-dir DIR" override one part (a
// named template folder is the only one). One further argument names a
// project file to load at start-up (a path or a file: URL, as a desktop
// launcher passes it); `projectFile` receives it as an absolute path, or
// stays empty. Returns false and fills `error` on a bad command line.
bool ParseEnvironmentArguments(const QStringList& arguments, UiEnvironment& environment, QString& projectFile,
                               std::string& error);

}  // namespace quorvel::ui

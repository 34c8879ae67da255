// Where the window finds what lives beside the executable: the settings file
// option.ini, the page templates and the help pages. Normally the folder of
// the running executable; tests, screenshots and benchmarks point it at a
// folder of their own so they never touch the build's option.ini.
#pragma once

#include <string>

#include "engine/lock_run.h"

#include <QStringList>

namespace quorvel::ui {

struct UiEnvironment {
  std::string applicationFolder;  // with its trailing '/'
  std::string settingsPath;       // option.ini
  std::string templatesFolder;    // multi-user templates, with its trailing '/'
  std::string helpFolder;         // the help pages, with its trailing '/'

  // Everything below `folder` (a trailing '/' is added when missing).
  static UiEnvironment ForApplicationFolder(std::string folder);
  // The running executable's folder.
  static UiEnvironment Default();

  LockEnvironment Lock() const { return {templatesFolder}; }
};

// Reads the window's command line: "--app-folder DIR" takes everything from
// DIR; "--settings FILE" and "--templates-dir DIR" override one part.
// Returns false and fills `error` on a bad command line.
bool ParseEnvironmentArguments(const QStringList& arguments, UiEnvironment& environment, std::string& error);

}  // namespace quorvel::ui

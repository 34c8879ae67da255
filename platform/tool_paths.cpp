#include "platform/tool_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/app_folder.h"
#include "platform/file_system.h"

#ifndef QUORVEL_DATA_FROM_BIN
#define QUORVEL_DATA_FROM_BIN "../share/quorvel"
#endif

namespace quorvel::platform {
namespace {

std::string WithTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool IsFolder(const std::string& path) {
  std::optional<FileInfo> found = FindFile(path);
  return found && found->isDirectory;
}

bool IsFile(const std::string& path) {
  std::optional<FileInfo> found = FindFile(path);
  return found && !found->isDirectory;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  // No usable $HOME (a service, a stripped environment): the account's own.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return "";
}

// An XDG base folder: the variable when it holds an absolute path (the
// XDG base directory rules ignore relative ones), else `fallback` below the
// home folder. Empty when neither can be had.
std::string XdgFolder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return WithTrailingSlash(value);
  const std::string home = HomeFolder();
  if (home.empty()) return "";
  return WithTrailingSlash(home) + fallback;
}

// "bin/../share/quorvel/" read as "share/quorvel/", so that the folders
// shown to the user are the ones they would type.
std::string Normalised(const std::string& folder) {
  return WithTrailingSlash(std::filesystem::path(folder).lexically_normal().string());
}

}  // namespace

std::vector<std::string> ToolPaths::TemplateFolders() const {
  std::vector<std::string> folders;
  if (!userTemplatesFolder.empty()) folders.push_back(userTemplatesFolder);
  folders.push_back(templatesFolder);
  return folders;
}

ToolPaths LocateToolPaths(const ToolPathChoices& chosen) {
  const std::string applicationFolder =
      chosen.applicationFolder.empty() ? ApplicationFolder() : WithTrailingSlash(chosen.applicationFolder);
  const std::string dataFolder = Normalised(applicationFolder + QUORVEL_DATA_FROM_BIN + "/");

  const bool ownTemplates = IsFolder(applicationFolder + "templates");
  // A build folder or portable copy that has not written its settings yet
  // still keeps them beside itself, as soon as it carries its templates.
  const bool ownSettings = ownTemplates || IsFile(applicationFolder + "option.ini");
  const bool installedTemplates = !ownTemplates && IsFolder(dataFolder + "templates");

  ToolPaths paths;
  paths.settingsFile = chosen.settingsFile;
  if (paths.settingsFile.empty()) {
    const std::string configFolder = ownSettings ? "" : XdgFolder("XDG_CONFIG_HOME", ".config/");
    paths.settingsFile = configFolder.empty() ? applicationFolder + "option.ini" : configFolder + "quorvel/option.ini";
  }

  paths.templatesFolder = WithTrailingSlash(chosen.templatesFolder);
  if (paths.templatesFolder.empty()) {
    paths.templatesFolder = installedTemplates ? dataFolder + "templates/" : applicationFolder + "templates/";
    if (installedTemplates) {
      const std::string userData = XdgFolder("XDG_DATA_HOME", ".local/share/");
      if (!userData.empty()) paths.userTemplatesFolder = userData + "quorvel/templates/";
    }
  }

  const bool installedHelp = !IsFolder(applicationFolder + "help") && IsFolder(dataFolder + "help");
  paths.helpFolder = installedHelp ? dataFolder + "help/" : applicationFolder + "help/";
  return paths;
}

}  // namespace quorvel::platform

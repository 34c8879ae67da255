#include "platform/tool_paths.h"

#include "platform/app_folder.h"

namespace quorvel::platform {

ToolPaths LocateToolPaths(const ToolPathChoices& chosen) {
  ToolPaths paths;
  paths.settingsFile = chosen.settingsFile;
  paths.templatesFolder = chosen.templatesFolder;
  if (!paths.templatesFolder.empty() && paths.templatesFolder.back() != '/') paths.templatesFolder += '/';
  if (paths.settingsFile.empty() || paths.templatesFolder.empty()) {
    const std::string applicationFolder = ApplicationFolder();
    if (paths.settingsFile.empty()) paths.settingsFile = applicationFolder + "option.ini";
    if (paths.templatesFolder.empty()) paths.templatesFolder = applicationFolder + "templates/";
  }
  return paths;
}

}  // namespace quorvel::platform

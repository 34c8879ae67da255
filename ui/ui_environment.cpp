#include "ui/ui_environment.h"

#include <QCommandLineParser>
#include <QStringList>

#include "platform/app_folder.h"
#include "platform/tool_paths.h"

namespace quorvel::ui {
namespace {

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

UiEnvironment UiEnvironment::ForApplicationFolder(std::string folder) {
  folder = WithTrailingSlash(std::move(folder));
  return {folder, folder + "option.ini", folder + "templates/", folder + "help/"};
}

UiEnvironment UiEnvironment::Default() {
  UiEnvironment environment = ForApplicationFolder(platform::ApplicationFolder());
  const platform::ToolPaths paths = platform::LocateToolPaths();
  environment.settingsPath = paths.settingsFile;
  environment.templatesFolder = paths.templatesFolder;
  return environment;
}

bool ParseEnvironmentArguments(const QStringList& arguments, UiEnvironment& environment, std::string& error) {
  QCommandLineParser parser;
  QCommandLineOption appFolder("app-folder", "Use DIR instead of the executable's folder.", "DIR");
  QCommandLineOption settings("settings", "Read and write the settings FILE instead of option.ini.", "FILE");
  QCommandLineOption templates("templates-dir", "Take the page templates from DIR.", "DIR");
  parser.addOptions({appFolder, settings, templates});
  if (!parser.parse(arguments)) {
    error = parser.errorText().toStdString();
    return false;
  }
  if (!parser.positionalArguments().isEmpty()) {
    error = "unexpected argument: " + parser.positionalArguments().first().toStdString();
    return false;
  }
  if (parser.isSet(appFolder)) {
    std::string help = environment.helpFolder;
    environment = UiEnvironment::ForApplicationFolder(parser.value(appFolder).toStdString());
    // The help pages belong to the program, not to the settings it runs with.
    environment.helpFolder = help;
  }
  platform::ToolPathChoices chosen{environment.settingsPath, environment.templatesFolder};
  if (parser.isSet(settings)) chosen.settingsFile = parser.value(settings).toStdString();
  if (parser.isSet(templates)) chosen.templatesFolder = parser.value(templates).toStdString();
  const platform::ToolPaths paths = platform::LocateToolPaths(chosen);
  environment.settingsPath = paths.settingsFile;
  environment.templatesFolder = WithTrailingSlash(paths.templatesFolder);
  return true;
}

}  // namespace quorvel::ui

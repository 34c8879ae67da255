#include "ui/ui_environment.h"

#include <QCommandLineParser>
#include <QStringList>

#include "platform/app_folder.h"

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

UiEnvironment UiEnvironment::Default() { return ForApplicationFolder(platform::ApplicationFolder()); }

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
  if (parser.isSet(settings)) environment.settingsPath = parser.value(settings).toStdString();
  if (parser.isSet(templates)) environment.templatesFolder = WithTrailingSlash(parser.value(templates).toStdString());
  return true;
}

}  // namespace quorvel::ui

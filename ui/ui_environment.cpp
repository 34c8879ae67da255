#include "ui/ui_environment.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "persist/template_catalogue.h"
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
  return {folder, folder + "option.ini", folder + "templates/", "", folder + "help/"};
}

UiEnvironment UiEnvironment::Default() {
  const platform::ToolPaths paths = platform::LocateToolPaths();
  return {platform::ApplicationFolder(), paths.settingsFile, paths.templatesFolder, paths.userTemplatesFolder,
          paths.helpFolder};
}

platform::ToolPaths UiEnvironment::Paths() const {
  return {settingsPath, templatesFolder, userTemplatesFolder, helpFolder};
}

LockEnvironment UiEnvironment::Lock(const CProjectData& project) const {
  LockEnvironment environment;
  environment.templatesFolder = TemplatesFolderFor(project, Paths());
  return environment;
}

bool ParseEnvironmentArguments(const QStringList& arguments, UiEnvironment& environment, QString& projectFile,
                               std::string& error) {
  QCommandLineParser parser;
  QCommandLineOption appFolder("app-folder", "Use DIR instead of the executable's folder.", "DIR");
  QCommandLineOption settings("settings", "Read and write the settings FILE instead of option.ini.", "FILE");
  QCommandLineOption templates("templates-dir", "Take the page templates from DIR.", "DIR");
  parser.addOptions({appFolder, settings, templates});
  parser.addPositionalArgument("project", "A project file (.qvp) to load at start-up.", "[FILE.qvp]");
  if (!parser.parse(arguments)) {
    error = parser.errorText().toStdString();
    return false;
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) {
    error = "unexpected argument: " + positional.at(1).toStdString() + " (one project file at most)";
    return false;
  }
  projectFile.clear();
  if (!positional.isEmpty()) {
    QString given = positional.first();
    // A launcher may hand over a file: URL instead of a path.
    if (given.startsWith("file:", Qt::CaseInsensitive)) given = QUrl(given).toLocalFile();
    if (given.isEmpty()) {
      error = "not a local file: " + positional.first().toStdString();
      return false;
    }
    projectFile = QFileInfo(given).absoluteFilePath();
  }
  if (parser.isSet(appFolder)) {
    std::string help = environment.helpFolder;
    environment = UiEnvironment::ForApplicationFolder(parser.value(appFolder).toStdString());
    // The help pages belong to the program, not to the settings it runs with.
    environment.helpFolder = help;
  }
  platform::ToolPathChoices chosen{.settingsFile = environment.settingsPath,
                                   .templatesFolder = environment.templatesFolder,
                                   .applicationFolder = environment.applicationFolder};
  if (parser.isSet(settings)) chosen.settingsFile = parser.value(settings).toStdString();
  if (parser.isSet(templates)) {
    // A template folder named is the only one.
    chosen.templatesFolder = parser.value(templates).toStdString();
    environment.userTemplatesFolder.clear();
  }
  const platform::ToolPaths paths = platform::LocateToolPaths(chosen);
  environment.settingsPath = paths.settingsFile;
  environment.templatesFolder = WithTrailingSlash(paths.templatesFolder);
  return true;
}

}  // namespace quorvel::ui

/*
 * Decides where the window finds its settings, templates and help, either from one application
 * folder or from platform::LocateToolPaths, and lets the command line change parts of that. The
 * same environment turns a project into a lock environment (template path, backup place, share
 * link keys) and, with the project's page paths, into the site of a lock that protects assets.
 * AddProjectSite and ProjectAssets both take site roots from the folders of the pages and treat a
 * root that is too wide for the home folder differently: the first refuses, the second drops it.
 * UnlockProject adds the found assets as extra files and hands the reports through
 * AssetMarkingHost so those files come out marked.
 */
#include "ui/ui_environment.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "engine/site_selection.h"
#include "engine/unlock_run.h"
#include "persist/template_catalogue.h"
#include "platform/app_folder.h"
#include "ui/text_convert.h"

namespace quorvel::ui {
namespace {

// Example: "a/b" becomes "a/b/", "a/b/" stays as it is, and an empty folder becomes "/".
std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

const char kWindowUsageText[] =
    "Usage:\n"
    "  quorvel [--settings FILE] [--templates-dir DIR] [FILE.qvp]\n"
    "                           start the wizard window; a project file named\n"
    "                           is loaded at start-up\n"
    "  quorvel --help           this text\n"
    "  quorvel --version        the version, the settings file and the template\n"
    "                           folders in use\n"
    "\n"
    "Options:\n"
    "      --settings FILE      read and write the settings in FILE instead of\n"
    "                           option.ini\n"
    "      --templates-dir DIR  take the page templates from DIR only\n"
    "\n"
    "quorvel-cli locks and unlocks pages from the command line.\n";

// Example: a settings path "/x/option.ini" and two template folders give "quorvel V", then
// "settings: /x/option.ini", then one "templates: " line per folder in the order Paths() lists
// them.
std::string WindowVersionText(const std::string& version, const UiEnvironment& environment) {
  std::string text = "quorvel " + version + "\nsettings: " + environment.settingsPath + "\n";
  for (const std::string& folder : environment.Paths().TemplateFolders()) text += "templates: " + folder + "\n";
  return text;
}

// Starts at index 1 to skip the program's name and only takes exact matches, so "--help=x" does
// not count; anything after "--" is not looked at.
bool AsksForText(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (argument == "--") return false;
    if (argument == "--help" || argument == "-h" || argument == "--version") return true;
  }
  return false;
}

// Example: "/opt/q" gives settings "/opt/q/option.ini", templates "/opt/q/templates/", help
// "/opt/q/help/" and no user template folder.
UiEnvironment UiEnvironment::ForApplicationFolder(std::string folder) {
  folder = WithTrailingSlash(std::move(folder));
  return {folder, folder + "option.ini", folder + "templates/", "", folder + "help/"};
}

UiEnvironment UiEnvironment::Default() {
  const platform::ToolPaths paths = platform::LocateToolPaths();
  return {platform::ApplicationFolder(), paths.settingsFile, paths.templatesFolder, paths.userTemplatesFolder,
          paths.helpFolder};
}

// The application folder is not part of ToolPaths; the other four fields go across as they stand.
platform::ToolPaths UiEnvironment::Paths() const {
  return {settingsPath, templatesFolder, userTemplatesFolder, helpFolder};
}

// Only the keys of the share links reach the lock run, in the project's order; their names stay
// behind.
LockEnvironment UiEnvironment::Lock(const CProjectData& project) const {
  LockEnvironment environment;
  environment.templatePath = TemplatePathFor(project, Paths());
  environment.backups = BackupPlaceOf(project);
  for (const ShareLink& link : project.shareLinks) environment.shareLinks.push_back(link.key);
  return environment;
}

// Only the folder is set; whether that means beside each file is for BackupPlace to say.
BackupPlace BackupPlaceOf(const CProjectData& project) {
  BackupPlace place;
  place.folder = project.options.backupFolder;
  return place;
}

namespace {

std::vector<std::string> PathsOf(const std::vector<FileItem>& files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const FileItem& file : files) paths.push_back(file.path);
  return paths;
}

RefusalReport SiteRefusal(RunRefusal refusal, std::string path) {
  RefusalReport report;
  report.refusal = refusal;
  report.path = std::move(path);
  return report;
}

}  // namespace

std::string HomeFolder() { return PathFromQt(QDir::homePath()); }

std::optional<RefusalReport> AddProjectSite(const CProjectData& project, LockEnvironment& environment,
                                            const std::string& workerScript, const std::string& home) {
  const LockOptions& options = project.options;
  // When the options do not ask for assets, the environment is left untouched and there is no
  // refusal.
  if (!options.protectAssets) return std::nullopt;
  // Assets open only through a login on a strong page.
  if (!options.strongFormat) return SiteRefusal(RunRefusal::kAssetsNeedStrong, {});
  const std::vector<std::string> roots = asset::SiteRootsOf(PathsOf(project.files));
  // The first root that is too wide refuses the whole lock, and the refusal names that root.
  for (const std::string& root : roots)
    if (asset::IsTooWideForSite(root, home)) return SiteRefusal(RunRefusal::kSiteTooWide, root);
  asset::AssetRules rules;
  rules.publicPatterns = asset::SplitPublicPatterns(options.publicFiles);
  rules.pagePaths = PathsOf(project.files);
  // A separate backup folder is left out of the site, so backups under a page's folder are not
  // taken as assets.
  if (!environment.backups.Beside()) rules.skippedFolders.push_back(environment.backups.folder);
  asset::SiteChoice choice = asset::ChooseSite(roots, /*includeSubfolders=*/true, rules);
  switch (choice.problem) {
    case asset::SiteProblem::kNone:
      // The chosen site gets the worker script and the embed budget only when there is no problem.
      choice.site->workerScript = workerScript;
      choice.site->embedBudget = options.embedBudget;
      environment.site = std::move(choice.site);
      return std::nullopt;
    // No page's folder is there: the run reports each page that is gone.
    case asset::SiteProblem::kNoFolder: return std::nullopt;
    case asset::SiteProblem::kFolderUnreadable: return SiteRefusal(RunRefusal::kSiteFolderUnreadable, choice.path);
    case asset::SiteProblem::kProtectedAlready: return SiteRefusal(RunRefusal::kAssetProtectedAlready, choice.path);
  }
  // Reached only with a problem value the switch does not list.
  return std::nullopt;
}

std::optional<RefusalReport> ProjectAssets(const std::vector<FileItem>& pages, const std::string& home,
                                           std::vector<std::string>& assets) {
  std::vector<std::string> roots = asset::SiteRootsOf(PathsOf(pages));
  // Unlike AddProjectSite, a root that is too wide is dropped without a refusal, and no public
  // patterns are applied.
  std::erase_if(roots, [&](const std::string& root) { return asset::IsTooWideForSite(root, home); });
  asset::AssetRules rules;
  rules.pagePaths = PathsOf(pages);
  asset::ProtectedAssets found = asset::ProtectedAssetsUnder(roots, /*includeSubfolders=*/true, rules);
  // Every problem other than kNone is reported as an unreadable folder, with the path the search
  // gives; `assets` is then left unchanged.
  if (found.problem != asset::SiteProblem::kNone) return SiteRefusal(RunRefusal::kSiteFolderUnreadable, found.path);
  assets = std::move(found.paths);
  return std::nullopt;
}

// A file counts as an asset only when its path is exactly one of those given; with withRows, a
// report without a row gets one made from its path.
void AssetMarkingHost::ReportFile(const FileReport& report) {
  FileReport marked = report;
  marked.asset = assets_.count(report.path) > 0;
  if (withRows_ && !marked.row) marked.row = MakeFileItem(report.path);
  host_.ReportFile(marked);
}

// A refusal from the asset search goes to the host and no unlock runs; otherwise a copy of the
// project gets the assets appended, so the caller's file list is never changed.
RunOutcome UnlockProject(const CProjectData& project, RunHost& host) {
  std::vector<std::string> assets;
  if (std::optional<RefusalReport> refusal = ProjectAssets(project.files, HomeFolder(), assets)) {
    host.ReportRefusal(*refusal);
    return RunOutcome::kRefused;
  }
  CProjectData withAssets = project;
  for (const std::string& path : assets) withAssets.files.push_back(MakeFileItem(path));
  AssetMarkingHost marking(host, assets, /*withRows=*/false);
  return RunUnlockFrom(withAssets, marking, BackupPlaceOf(project));
}

// `environment` must hold the starting folders: the options below change it, and without them only
// the settings path and templates folder are taken again from LocateToolPaths.
bool ParseEnvironmentArguments(const QStringList& arguments, UiEnvironment& environment, QString& projectFile,
                               std::string& error, StartRequest* request) {
  QCommandLineParser parser;
  QCommandLineOption appFolder("app-folder", "Use DIR instead of the executable's folder.", "DIR");
  QCommandLineOption settings("settings", "Read and write the settings FILE instead of option.ini.", "FILE");
  QCommandLineOption templates("templates-dir", "Take the page templates from DIR.", "DIR");
  // Our own, not the parser's: its help and version options end the process.
  QCommandLineOption help(QStringList{"h", "help"}, "Print the usage.");
  QCommandLineOption version("version", "Print the version and the folders in use.");
  parser.addOptions({appFolder, settings, templates, help, version});
  parser.addPositionalArgument("project", "A project file (.qvp) to load at start-up.", "[FILE.qvp]");
  // Fails on an unknown option or an option without its value, with the parser's own text as the
  // error.
  if (!parser.parse(arguments)) {
    error = parser.errorText().toStdString();
    return false;
  }
  // Without `request`, help and version are not looked at; with it, help returns at once, before
  // the positional arguments are checked, while version goes on and checks the rest.
  if (request) {
    *request = parser.isSet(help)      ? StartRequest::kHelp
               : parser.isSet(version) ? StartRequest::kVersion
                                       : StartRequest::kWindow;
    if (*request == StartRequest::kHelp) return true;
  }
  const QStringList positional = parser.positionalArguments();
  // Example: "a.qvp b.qvp" fails with "unexpected argument: b.qvp".
  if (positional.size() > 1) {
    error = "unexpected argument: " + positional.at(1).toStdString() + " (one project file at most)";
    return false;
  }
  projectFile.clear();
  if (!positional.isEmpty()) {
    QString given = positional.first();
    // A launcher may hand over a file: URL instead of a path.
    if (given.startsWith("file:", Qt::CaseInsensitive)) given = QUrl(given).toLocalFile();
    // A URL that names no local file gives an empty string here.
    if (given.isEmpty()) {
      error = "not a local file: " + positional.first().toStdString();
      return false;
    }
    // A relative path is made absolute against the current working folder.
    projectFile = QFileInfo(given).absoluteFilePath();
  }
  // The application folder is applied first, so --settings and --templates-dir below still
  // override its parts; the help folder is kept from the environment given.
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
  // Only the settings file and the templates folder are taken back from what LocateToolPaths
  // settles on, the folder with a trailing '/' added.
  const platform::ToolPaths paths = platform::LocateToolPaths(chosen);
  environment.settingsPath = paths.settingsFile;
  environment.templatesFolder = WithTrailingSlash(paths.templatesFolder);
  return true;
}

}  // namespace quorvel::ui

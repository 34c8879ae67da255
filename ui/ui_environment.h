// Where the window finds the settings file option.ini, the page templates
// and the help pages: where platform::LocateToolPaths says (beside the
// executable, or for an installed copy the XDG folders and the installed
// data folder). Tests, screenshots and benchmarks point it at a folder of
// their own so they never touch the build's option.ini.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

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
  // folder that holds it, keeps backups where its options say and lists
  // its share links.
  LockEnvironment Lock(const CProjectData& project) const;
};

// Where the runs of `project` keep and look for backups: its backup
// folder, or beside each file.
BackupPlace BackupPlaceOf(const CProjectData& project);

// The unlock run of the window: backups from BackupPlaceOf(project); the
// protected assets under the folders of the pages (ProjectAssets) go back
// with the pages.
RunOutcome UnlockProject(const CProjectData& project, RunHost& host);

// The user's home folder: a site never takes it in whole.
std::string HomeFolder();

// The site of a window lock that protects assets: the project stores only
// its pages, so the site is the folders that hold them with their
// sub-folders (asset::SiteRootsOf), and every file there that is not a page
// is an asset unless a default or the project's public patterns keep it
// readable. Sets environment.site (with `workerScript`) and returns
// nothing; or returns why the site cannot be locked whole: compatible
// pages asked for, a folder that is `home` or the file system's root, a
// folder that cannot be read whole, an asset an earlier run protected.
// Leaves `environment` as it was when the project's options do not ask for
// assets.
std::optional<RefusalReport> AddProjectSite(const CProjectData& project, LockEnvironment& environment,
                                            const std::string& workerScript, const std::string& home);

// The protected assets under the folders of `pages` (as AddProjectSite
// finds them, the folders that are `home` or the root left out), for an
// unlock or a recover; a refusal when a folder cannot be read whole.
std::optional<RefusalReport> ProjectAssets(const std::vector<FileItem>& pages, const std::string& home,
                                           std::vector<std::string>& assets);

// Hands everything a run tells on to `host`, with each report of a file in
// `assets` marked as an asset; with `withRows`, each report carries its
// result row too (as a lock run's do).
class AssetMarkingHost : public RunHost {
 public:
  AssetMarkingHost(RunHost& host, const std::vector<std::string>& assets, bool withRows)
      : host_(host), assets_(assets.begin(), assets.end()), withRows_(withRows) {}
  void ReportRefusal(const RefusalReport& report) override { host_.ReportRefusal(report); }
  void ReportRunEnd(const RunEndReport& report) override { host_.ReportRunEnd(report); }
  void ShowProgress() override { host_.ShowProgress(); }
  void HideProgress() override { host_.HideProgress(); }
  void SetProgressRange(int lowest, int highest) override { host_.SetProgressRange(lowest, highest); }
  void SetProgressPosition(int position) override { host_.SetProgressPosition(position); }
  void SetProgressStage(RunStage stage) override { host_.SetProgressStage(stage); }
  void ClearResultRows() override { host_.ClearResultRows(); }
  void ReportFile(const FileReport& report) override;
  bool CancelRequested() override { return host_.CancelRequested(); }
  void ReportFormat(const FormatReport& report) override { host_.ReportFormat(report); }

 private:
  RunHost& host_;
  std::set<std::string> assets_;
  bool withRows_;
};

// What the window's command line asks for: the window, or one of the texts
// printed instead of it.
enum class StartRequest { kWindow, kHelp, kVersion };

// Reads the window's command line: "--app-folder DIR" takes everything from
// DIR; "--settings FILE" and "--templates-dir DIR" override one part (a
// named template folder is the only one). One further argument names a
// project file to load at start-up (a path or a file: URL, as a desktop
// launcher passes it); `projectFile` receives it as an absolute path, or
// stays empty. "--help" (or "-h") and "--version" set `request`, when given.
// Returns false and fills `error` on a bad command line.
bool ParseEnvironmentArguments(const QStringList& arguments, UiEnvironment& environment, QString& projectFile,
                               std::string& error, StartRequest* request = nullptr);

// What `quorvel --help` prints.
extern const char kWindowUsageText[];

// What `quorvel --version` prints, in the form of quorvel-cli --version:
// "quorvel VERSION", then the settings file and each template folder in
// use, one a line.
std::string WindowVersionText(const std::string& version, const UiEnvironment& environment);

// Whether `arguments` (the program's name first) ask for --help, -h or
// --version before a "--": the window program answers those before it
// starts the window system, so they work without a display.
bool AsksForText(const QStringList& arguments);

}  // namespace quorvel::ui

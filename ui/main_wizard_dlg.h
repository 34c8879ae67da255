// The wizard window: menu "&Project" and "&Help", a toolbar of icon buttons
// (Load project, Save project, Help, About), the four page tabs (Select
// Files, User/Password, Options, Lock), and Back, Next and Exit. It owns the
// one project that the pages edit, knows the file it was last saved to or
// loaded from, and never lets a change go unsaved without asking: the title
// carries the file's name and a change mark, and every way out (Exit, the
// close button, Ctrl+Q, Load, New) asks first when something changed.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "ui/help_window.h"
#include "ui/wizard_page.h"

class QAction;
class QMenu;
class QPushButton;

namespace quorvel::ui {


class CImageButton;
class CLockPage;
class COptionsPage;
class CPageTabCtrl;
class CSelectFilesPage;
class CUserListPage;
class CWindowState;

class CMainWizardDlg : public QMainWindow {
  Q_OBJECT

 public:
  enum PageIndex { kSelectFilesPage = 0, kUserListPage = 1, kOptionsPage = 2, kLockPage = 3 };

  explicit CMainWizardDlg(UiEnvironment environment, RunFunctions runs = {}, QWidget* parent = nullptr);
  ~CMainWizardDlg() override;

  CProjectData& project() { return context_.project; }
  const WizardContext& context() const { return context_; }

  // The commands of the menu, the toolbar and the buttons.
  // Asks to save changes first; then empties the lists and takes the
  // options from the settings file.
  void NewProject();
  // Asks to save changes first, then opens a project file.
  void LoadProject();
  // Loads the project file at `path` into the pages, as Load Project does
  // after its file dialog; a file that cannot be loaded is reported. Used
  // for a project named on the command line. False when nothing was loaded.
  bool LoadProjectFile(const QString& path);
  // Saves to the project's file, or asks for one when it has none yet.
  // False when nothing was saved (the dialog cancelled, or the save failed).
  bool SaveProject();
  bool SaveProjectAs();
  void OnExit();
  void OnShowHelp();
  void OnShowAbout();
  void OnNext();
  void OnBack();

  CPageTabCtrl* pageTabs() const { return pageTabs_; }
  CSelectFilesPage* selectFilesPage() const { return selectFilesPage_; }
  CUserListPage* userListPage() const { return userListPage_; }
  COptionsPage* optionsPage() const { return optionsPage_; }
  CLockPage* lockPage() const { return lockPage_; }
  CHelpWindow* helpWindow() const { return helpWindow_; }
  CWindowState* windowState() const { return windowState_.get(); }
  QMenu* recentMenu() const { return recentMenu_; }

  // The project file the window saves to; empty for a new project.
  QString projectPath() const { return projectPath_; }
  // Whether the project differs from what was last saved, loaded or begun.
  bool IsModified() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Files and folders dropped anywhere on the window join the file list,
  // which is then shown, as if dropped on the list itself.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenu();
  void RebuildRecentMenu();
  void OpenRecentProject(const QString& path);
  // Asks "Do you want to save change to a project file?" when something
  // changed and saves on Yes. False when the user chose Cancel or the save
  // did not happen: the caller then keeps the window and the project.
  bool MaybeSave();
  bool SaveTo(const QString& path);
  // The project as it is now is what `path` holds (empty: no file yet).
  void MarkSaved(const QString& path);
  void UpdateTitle();
  QWidget* BuildToolbar();
  void UpdateNavigation();
  // Says which values of option.ini could not be used as written; called
  // once, when the window has started.
  void ShowSettingsProblems();
  void OnRunStarted();
  void OnRunEnded();
  QList<CWizardPage*> Pages() const;

  WizardContext context_;

  CPageTabCtrl* pageTabs_;
  CImageButton* helpButton_;
  CImageButton* aboutButton_;
  CImageButton* saveButton_;
  CImageButton* loadButton_;
  QPushButton* backButton_;
  QPushButton* nextButton_;
  QPushButton* exitButton_;
  QAction* loadAction_ = nullptr;
  QAction* newAction_ = nullptr;
  QMenu* recentMenu_ = nullptr;

  CSelectFilesPage* selectFilesPage_;
  CUserListPage* userListPage_;
  COptionsPage* optionsPage_;
  CLockPage* lockPage_;
  QPointer<CHelpWindow> helpWindow_;
  bool closeAfterRun_ = false;

  std::unique_ptr<CWindowState> windowState_;
  QString projectPath_;
  // What was last saved, loaded or begun: the parts a project file keeps.
  struct SavedState {
    std::vector<FileItem> files;
    std::vector<UserItem> users;
    bool singlePasswordMode = false;
    std::string singlePassword;
    LockOptions options;
    std::vector<ShareLink> shareLinks;
    // A lock that stretched keys changes the project: saved, they spare
    // the next lock of the same accounts.
    strong::KeptKeys keptKeys;
  };
  SavedState saved_;
};

}  // namespace quorvel::ui

// The wizard window: menu "&Project" and "&Help", a toolbar of icon buttons
// (Load project, Save project, Help, About), the four page tabs (Select
// Files, User/Password, Options, Lock), and Back, Next and Exit. It owns the
// one project that the pages edit.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include "ui/help_window.h"
#include "ui/wizard_page.h"

class QAction;
class QPushButton;

namespace quorvel::ui {


class CImageButton;
class CLockPage;
class COptionsPage;
class CPageTabCtrl;
class CSelectFilesPage;
class CUserListPage;

class CMainWizardDlg : public QMainWindow {
  Q_OBJECT

 public:
  enum PageIndex { kSelectFilesPage = 0, kUserListPage = 1, kOptionsPage = 2, kLockPage = 3 };

  explicit CMainWizardDlg(UiEnvironment environment, RunFunctions runs = {}, QWidget* parent = nullptr);
  ~CMainWizardDlg() override;

  CProjectData& project() { return context_.project; }
  const WizardContext& context() const { return context_; }

  // The commands of the menu, the toolbar and the buttons.
  void LoadProject();
  // Loads the project file at `path` into the pages, as Load Project does
  // after its file dialog; a file that cannot be loaded is reported. Used
  // for a project named on the command line. False when nothing was loaded.
  bool LoadProjectFile(const QString& path);
  void SaveProject();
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

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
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

  CSelectFilesPage* selectFilesPage_;
  CUserListPage* userListPage_;
  COptionsPage* optionsPage_;
  CLockPage* lockPage_;
  QPointer<CHelpWindow> helpWindow_;
  bool closeAfterRun_ = false;
};

}  // namespace quorvel::ui

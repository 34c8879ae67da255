/*
 * Builds and runs the wizard's main window: a menu and toolbar that share the project commands,
 * four page tabs with Back, Next and Exit, and the bookkeeping that decides whether the project
 * has unsaved changes. Every page edits the one project held in context_; each ProjectEdited
 * signal refreshes the title, which compares that project with the snapshot saved_ that MarkSaved
 * takes after every new project, load and save. New, Load, Open Recent and closing all pass
 * through MaybeSave, and between the lock page's RunStarted and RunEnded the commands that would
 * replace the project are disabled, and drops and closing are held off. Recent project paths and
 * the window geometry live in CWindowState, which also serves as the file dialogs' folder memory.
 */
#include "ui/main_wizard_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include "persist/project_file.h"
#include "persist/settings.h"
#include "ui/about_dlg.h"
#include "ui/file_dialogs.h"
#include "ui/help_window.h"
#include "ui/icons.h"
#include "ui/image_button.h"
#include "ui/lock_page.h"
#include "ui/message_box.h"
#include "ui/options_page.h"
#include "ui/page_tab_ctrl.h"
#include "ui/select_files_page.h"
#include "ui/text_convert.h"
#include "ui/user_list_page.h"
#include "ui/window_state.h"

namespace quorvel::ui {
namespace {

// A sunken QFrame used as a separator: HLine gives the rule above the toolbar, VLine the dividers
// between toolbar groups.
QFrame* EtchedLine(QFrame::Shape shape, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(shape);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// The button shows only an icon, so the tooltip text doubles as its accessible name; the object
// name lets the button be found by name.
CImageButton* ToolbarButton(const char* name, const QIcon& icon, const QString& tip, QWidget* parent) {
  auto* button = new CImageButton(parent);
  button->setObjectName(name);
  button->SetIcons(icon);
  button->SetTip(tip, true);
  button->setAccessibleName(tip);
  return button;
}

}  // namespace

// Builds the window in one pass: window state first, then toolbar, pages, buttons, layout, menu,
// tab order and signal wiring, and finally size, restored geometry and a first MarkSaved that
// makes the options the pages just read the unmodified baseline.
CMainWizardDlg::CMainWizardDlg(UiEnvironment environment, RunFunctions runs, QWidget* parent)
    : QMainWindow(parent), context_{CProjectData{}, std::move(environment), std::move(runs)} {
  setObjectName("mainWizardDlg");
  setWindowTitle("Quorvel");
  setWindowIcon(icons::Application());
  setAcceptDrops(true);
  // Created before BuildMenu runs, because RebuildRecentMenu reads the recent list from it.
  windowState_ = std::make_unique<CWindowState>(context_.environment.settingsPath);
  FileDialogs::SetFolderMemory(windowState_.get());

  auto* central = new QWidget(this);
  setCentralWidget(central);
  // BuildToolbar parents its widget to centralWidget(), so it has to run after setCentralWidget.
  QWidget* toolbar = BuildToolbar();

  pageTabs_ = new CPageTabCtrl(central);
  // One slot per PageIndex value, from kSelectFilesPage (0) to kLockPage (3).
  pageTabs_->SetPageCount(4);
  // Each page is handed context_, the one project they all edit, so an edit on one page is seen by
  // the others and by IsModified.
  selectFilesPage_ = new CSelectFilesPage(context_);
  userListPage_ = new CUserListPage(context_);
  optionsPage_ = new COptionsPage(context_);
  lockPage_ = new CLockPage(context_);
  pageTabs_->SetPage(kSelectFilesPage, selectFilesPage_, "Select Files");
  pageTabs_->SetPage(kUserListPage, userListPage_, "User/Password");
  pageTabs_->SetPage(kOptionsPage, optionsPage_, "Options");
  pageTabs_->SetPage(kLockPage, lockPage_, "Lock");
  pageTabs_->SelectPage(kSelectFilesPage);

  backButton_ = new QPushButton("&Back", central);
  backButton_->setObjectName("backButton");
  nextButton_ = new QPushButton("&Next", central);
  nextButton_->setObjectName("nextButton");
  exitButton_ = new QPushButton("E&xit", central);
  exitButton_->setObjectName("exitButton");
  for (QPushButton* button : {backButton_, nextButton_, exitButton_}) {
    // Enter in the window presses no button: it never closes or pages on.
    button->setAutoDefault(false);
    button->setDefault(false);
    // About twelve average characters wide, so the three buttons share a size that follows the
    // font.
    button->setMinimumWidth(button->fontMetrics().averageCharWidth() * 12);
  }

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(backButton_);
  bottom->addWidget(nextButton_);
  // A gap of three characters sets Exit apart from the navigation pair.
  bottom->addSpacing(fontMetrics().averageCharWidth() * 3);
  bottom->addWidget(exitButton_);

  auto* layout = new QVBoxLayout(central);
  layout->addWidget(EtchedLine(QFrame::HLine, central));
  layout->addWidget(toolbar);
  layout->addWidget(pageTabs_, 1);
  layout->addLayout(bottom);

  BuildMenu();
  // Two tab chains: the toolbar buttons then the tabs, and Back, Next, Exit; UpdateNavigation
  // relies on Exit following Next in the second.
  setTabOrder(loadButton_, saveButton_);
  setTabOrder(saveButton_, helpButton_);
  setTabOrder(helpButton_, aboutButton_);
  setTabOrder(aboutButton_, pageTabs_);
  setTabOrder(backButton_, nextButton_);
  setTabOrder(nextButton_, exitButton_);

  connect(loadButton_, &CImageButton::clicked, this, &CMainWizardDlg::LoadProject);
  connect(saveButton_, &CImageButton::clicked, this, &CMainWizardDlg::SaveProject);
  connect(helpButton_, &CImageButton::clicked, this, &CMainWizardDlg::OnShowHelp);
  connect(aboutButton_, &CImageButton::clicked, this, &CMainWizardDlg::OnShowAbout);
  connect(backButton_, &QPushButton::clicked, this, &CMainWizardDlg::OnBack);
  connect(nextButton_, &QPushButton::clicked, this, &CMainWizardDlg::OnNext);
  connect(exitButton_, &QPushButton::clicked, this, &CMainWizardDlg::OnExit);
  // However the page changes (tab click, keyboard, Back, Next), Back and
  // Next follow the page shown.
  connect(pageTabs_, &QTabWidget::currentChanged, this, &CMainWizardDlg::UpdateNavigation);
  // The lock page reports when a run begins and ends; the window then disables or restores the
  // commands that would replace the project.
  connect(lockPage_, &CLockPage::RunStarted, this, &CMainWizardDlg::OnRunStarted);
  connect(lockPage_, &CLockPage::RunEnded, this, &CMainWizardDlg::OnRunEnded);
  // closeAfterRun_ is set when the user asked to close during a run; once the run's closing
  // messages were shown the window closes, and this time closeEvent finds no run in progress.
  connect(lockPage_, &CLockPage::RunMessagesShown, this, [this]() {
    if (closeAfterRun_) {
      closeAfterRun_ = false;
      close();
    }
  });
  // An edit on any page updates the title's change mark and lets the lock page refresh its
  // commands.
  for (CWizardPage* page : Pages()) {
    connect(page, &CWizardPage::ProjectEdited, this, &CMainWizardDlg::UpdateTitle);
    connect(page, &CWizardPage::ProjectEdited, lockPage_, &CLockPage::UpdateCommands);
  }
  // Sets Back disabled and Next enabled for the first page before any tab change has fired.
  UpdateNavigation();
  // Once the window is on screen, so that the message has it as its owner.
  QTimer::singleShot(0, this, &CMainWizardDlg::ShowSettingsProblems);

  // Starts at least 124 average characters wide and 32 lines high, or the size hint when that is
  // larger; a geometry stored at the last close then replaces both.
  const int unit = fontMetrics().averageCharWidth();
  resize(std::max(sizeHint().width(), unit * 124), std::max(sizeHint().height(), fontMetrics().height() * 32));
  const QByteArray geometry = windowState_->Geometry();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  // The options the settings file gave are where a new project begins.
  MarkSaved(QString());
}

// Clears the dialogs' folder memory only if it still points at this window's state, which
// windowState_ is about to destroy.
CMainWizardDlg::~CMainWizardDlg() {
  if (FileDialogs::folderMemory() == windowState_.get()) FileDialogs::SetFolderMemory(nullptr);
  // The pages show the project held in context_, a member destroyed before
  // the base class deletes the child widgets: let them go first.
  delete takeCentralWidget();
}

// The options page gathered these problems when it read the settings file during construction; all
// of them go into a single warning, one per line, and nothing is shown when there are none.
void CMainWizardDlg::ShowSettingsProblems() {
  const std::vector<std::string>& problems = optionsPage_->settingsProblems();
  if (problems.empty()) return;
  QStringList lines;
  for (const std::string& problem : problems) lines << ToQt(problem);
  MessageBox::Warning(this, "Some values of the settings file " + PathToQt(context_.environment.settingsPath) +
                                " cannot be used as written:\n\n" + lines.join('\n'));
}

// Load and Save, a divider, Help, a divider, About, then a stretch that keeps the row at the left
// edge.
QWidget* CMainWizardDlg::BuildToolbar() {
  auto* toolbar = new QWidget(centralWidget());
  toolbar->setObjectName("toolbar");
  loadButton_ = ToolbarButton("loadButton", icons::LoadProject(), "Load project", toolbar);
  saveButton_ = ToolbarButton("saveButton", icons::SaveProject(), "Save project", toolbar);
  helpButton_ = ToolbarButton("helpButton", icons::Help(), "Quorvel Help", toolbar);
  aboutButton_ = ToolbarButton("aboutButton", icons::About(), "About Quorvel", toolbar);
  auto* row = new QHBoxLayout(toolbar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(loadButton_);
  row->addWidget(saveButton_);
  row->addSpacing(4);
  row->addWidget(EtchedLine(QFrame::VLine, toolbar));
  row->addSpacing(4);
  row->addWidget(helpButton_);
  row->addSpacing(4);
  row->addWidget(EtchedLine(QFrame::VLine, toolbar));
  row->addSpacing(4);
  row->addWidget(aboutButton_);
  row->addStretch(1);
  return toolbar;
}

// The Project menu's New, Load and Save reach the same slots as the toolbar buttons; newAction_
// and loadAction_ are kept so a run can disable them.
void CMainWizardDlg::BuildMenu() {
  QMenu* projectMenu = menuBar()->addMenu("&Project");
  projectMenu->setObjectName("projectMenu");
  newAction_ = projectMenu->addAction("&New Project", QKeySequence::New, this, &CMainWizardDlg::NewProject);
  newAction_->setObjectName("newAction");
  loadAction_ = projectMenu->addAction("&Load Project...", QKeySequence::Open, this, &CMainWizardDlg::LoadProject);
  loadAction_->setObjectName("loadAction");
  // Filled by RebuildRecentMenu from the window state, now and after each load, save, or removal
  // of a vanished file.
  recentMenu_ = projectMenu->addMenu("&Recent Projects");
  recentMenu_->setObjectName("recentMenu");
  projectMenu->addSeparator();
  projectMenu->addAction("&Save Project", QKeySequence::Save, this, &CMainWizardDlg::SaveProject)
      ->setObjectName("saveAction");
  projectMenu->addAction("Save Project &As...", QKeySequence::SaveAs, this, &CMainWizardDlg::SaveProjectAs)
      ->setObjectName("saveAsAction");
  projectMenu->addSeparator();
  // Ctrl+Q spelled out: not every desktop binds the standard Quit key.
  projectMenu->addAction("E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q), this, &CMainWizardDlg::OnExit)
      ->setObjectName("exitAction");
  RebuildRecentMenu();

  QMenu* helpMenu = menuBar()->addMenu("&Help");
  helpMenu->setObjectName("helpMenu");
  helpMenu->addAction("&Help", QKeySequence::HelpContents, this, &CMainWizardDlg::OnShowHelp)
      ->setObjectName("helpAction");
  helpMenu->addAction("&About...", this, &CMainWizardDlg::OnShowAbout)->setObjectName("aboutAction");
}

// Rebuilt from scratch each time, so the numbering follows the order CWindowState returns; with no
// entries the submenu is disabled.
void CMainWizardDlg::RebuildRecentMenu() {
  recentMenu_->clear();
  const QStringList recent = windowState_->RecentProjects();
  for (int i = 0; i < recent.size(); ++i) {
    const QString path = recent[i];
    // "&1 name.qvp": the number is the item's key; the whole path is its tip.
    QAction* item = recentMenu_->addAction(QString("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()),
                                           this, [this, path]() { OpenRecentProject(path); });
    item->setToolTip(path);
    item->setStatusTip(path);
  }
  recentMenu_->setToolTipsVisible(true);
  recentMenu_->setEnabled(!recent.isEmpty());
}

// Same guards as Load: nothing happens during a run or when the user cancels the save question,
// which is asked before the file is checked. A path that is no longer a regular file is dropped
// from the list and reported instead of being handed to the loader.
void CMainWizardDlg::OpenRecentProject(const QString& path) {
  if (lockPage_->RunInProgress() || !MaybeSave()) return;
  if (!QFileInfo(path).isFile()) {
    windowState_->RemoveRecentProject(path);
    RebuildRecentMenu();
    MessageBox::Warning(this, "The project file \"" + path + "\" no longer exists; it was taken off the list.");
    return;
  }
  LoadProjectFile(path);
}

// Compares the current project with the snapshot field by field; anything outside SavedState, such
// as the project path, never counts as a change.
bool CMainWizardDlg::IsModified() const {
  const CProjectData& now = context_.project;
  return now.files != saved_.files || now.users != saved_.users ||
         now.singlePasswordMode != saved_.singlePasswordMode || now.singlePassword != saved_.singlePassword ||
         now.options != saved_.options || now.shareLinks != saved_.shareLinks || now.keptKeys != saved_.keptKeys;
}

// Copies the parts a project file keeps into saved_, so IsModified is false until the next edit.
// Only a non-empty path moves into the recent list; an empty one marks a new project and leaves
// the list alone.
void CMainWizardDlg::MarkSaved(const QString& path) {
  const CProjectData& now = context_.project;
  saved_ = {now.files, now.users, now.singlePasswordMode, now.singlePassword, now.options, now.shareLinks, now.keptKeys};
  projectPath_ = path;
  if (!path.isEmpty()) {
    windowState_->AddRecentProject(path);
    RebuildRecentMenu();
  }
  UpdateTitle();
}

// Untouched new project: "Quorvel". Edited new project: "*Untitled - Quorvel". Saved to
// /srv/site/a.qvp and unchanged: "a.qvp - Quorvel".
void CMainWizardDlg::UpdateTitle() {
  const bool modified = IsModified();
  if (projectPath_.isEmpty() && !modified) {
    setWindowTitle("Quorvel");
    return;
  }
  const QString name = projectPath_.isEmpty() ? QString("Untitled") : QFileInfo(projectPath_).fileName();
  setWindowTitle((modified ? "*" : "") + name + " - Quorvel");
}

// Yes defers to SaveProject, so a cancelled Save As dialog or a failed save also stops the caller.
// The default case takes Cancel, including a box closed by Escape, which MessageBox::Show turns
// into Cancel.
bool CMainWizardDlg::MaybeSave() {
  if (!IsModified()) return true;
  switch (MessageBox::Show(this, MessageBox::Kind::kQuestion, "Do you want to save change to a project file?",
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes: return SaveProject();
    case QMessageBox::No: return true;
    default: return false;
  }
}

// In tab order; used to tell every page about a load or a change of run state.
QList<CWizardPage*> CMainWizardDlg::Pages() const {
  return {selectFilesPage_, userListPage_, optionsPage_, lockPage_};
}

// Back is enabled on every page after the first, Next on every page before the last.
void CMainWizardDlg::UpdateNavigation() {
  const int index = pageTabs_->CurrentPage();
  const bool nextHadFocus = nextButton_->hasFocus();
  const bool backHadFocus = backButton_->hasFocus();
  backButton_->setEnabled(index > kSelectFilesPage);
  nextButton_->setEnabled(index < kLockPage);
  // A disabled button passes the focus on to the next control in the tab
  // chain, which after Next is Exit: one more Space would then quit. The
  // focus goes to the other navigation button instead.
  if (nextHadFocus && !nextButton_->isEnabled()) backButton_->setFocus(Qt::OtherFocusReason);
  if (backHadFocus && !backButton_->isEnabled()) nextButton_->setFocus(Qt::OtherFocusReason);
}

// OnNext and OnBack are public, so they check the bounds themselves rather than relying on the
// buttons being disabled.
void CMainWizardDlg::OnNext() {
  const int index = pageTabs_->CurrentPage();
  if (index >= kLockPage) return;
  pageTabs_->SelectPage(index + 1);
}

void CMainWizardDlg::OnBack() {
  const int index = pageTabs_->CurrentPage();
  if (index <= kSelectFilesPage) return;
  pageTabs_->SelectPage(index - 1);
}

// Clears every kept project field and reads the options from the settings file again, so a new
// project starts with the options as stored, not as the old project had them. The pages then
// redisplay through ProjectLoaded, and MarkSaved makes this the pathless baseline.
void CMainWizardDlg::NewProject() {
  if (lockPage_->RunInProgress() || !MaybeSave()) return;
  CProjectData& now = project();
  now.files.clear();
  now.users.clear();
  now.singlePasswordMode = false;
  now.singlePassword.clear();
  now.shareLinks.clear();
  now.keptKeys = {};
  now.options = LoadSettings(context_.environment.settingsPath).options;
  for (CWizardPage* page : Pages()) page->ProjectLoaded();
  MarkSaved(QString());
}

void CMainWizardDlg::LoadProject() {
  if (lockPage_->RunInProgress() || !MaybeSave()) return;
  const QString path = FileDialogs::OpenFile(this, "Load Project", kProjectFilter, "qvp");
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  LoadProjectFile(path);
}

// Called directly by main and by the recent menu, so it checks for a run itself. It does not ask
// to save: LoadProject and OpenRecentProject ask before calling it. On failure the pages are not
// refreshed and saved_ and projectPath_ stay as they were.
bool CMainWizardDlg::LoadProjectFile(const QString& path) {
  if (lockPage_->RunInProgress()) return false;
  const ProjectFileResult result = quorvel::LoadProject(project(), PathFromQt(path));
  if (!result.ok) {
    MessageBox::Warning(this, "The project could not be loaded from \"" + path + "\".\n\n" + ToQt(result.message));
    return false;
  }
  for (CWizardPage* page : Pages()) page->ProjectLoaded();
  MarkSaved(path);
  return true;
}

bool CMainWizardDlg::SaveProject() {
  // A project with no file yet goes through Save As.
  if (projectPath_.isEmpty()) return SaveProjectAs();
  return SaveTo(projectPath_);
}

bool CMainWizardDlg::SaveProjectAs() {
  const QString path = FileDialogs::SaveFile(this, "Save Project", kProjectFilter, "qvp");
  if (path.isEmpty()) return false;
  return SaveTo(path);
}

// Only a successful write records the path and the baseline; on failure the project stays modified
// and keeps its old path.
bool CMainWizardDlg::SaveTo(const QString& path) {
  const ProjectFileResult result = quorvel::SaveProject(project(), PathFromQt(path));
  if (!result.ok) {
    MessageBox::Warning(this, "The project could not be saved to \"" + path + "\".\n\n" + ToQt(result.message));
    return false;
  }
  MarkSaved(path);
  return true;
}

void CMainWizardDlg::OnExit() { close(); }

// helpWindow_ is a QPointer and the window deletes itself on close, so the pointer turns null and
// the next Help builds a new window; an open one is brought to the front.
void CMainWizardDlg::OnShowHelp() {
  if (!helpWindow_) {
    helpWindow_ = new CHelpWindow(PathToQt(context_.environment.helpFolder), this);
    helpWindow_->setAttribute(Qt::WA_DeleteOnClose);
  }
  helpWindow_->show();
  helpWindow_->raise();
  helpWindow_->activateWindow();
}

void CMainWizardDlg::OnShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

// Pages learn that a run began; the Load button, the New and Load actions and the recent menu are
// disabled while it lasts.
void CMainWizardDlg::OnRunStarted() {
  for (CWizardPage* page : Pages()) page->SetRunInProgress(true);
  for (QWidget* widget : {static_cast<QWidget*>(loadButton_)}) widget->setEnabled(false);
  for (QAction* action : {loadAction_, newAction_}) action->setEnabled(false);
  recentMenu_->setEnabled(false);
}

void CMainWizardDlg::OnRunEnded() {
  for (CWizardPage* page : Pages()) page->SetRunInProgress(false);
  loadButton_->setEnabled(true);
  for (QAction* action : {loadAction_, newAction_}) action->setEnabled(true);
  // The recent menu comes back enabled only if it has entries.
  recentMenu_->setEnabled(!recentMenu_->actions().isEmpty());
  // The keys a lock stretched are part of the project now.
  UpdateTitle();
}

// Accepts a drag only when it carries paths the file page can use and no run is going, so the
// cursor shows a refusal otherwise.
void CMainWizardDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (lockPage_->RunInProgress() || CSelectFilesPage::DroppedPaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CMainWizardDlg::dropEvent(QDropEvent* event) {
  // Checked again on drop, since a run may have started after the drag entered.
  const QStringList paths = CSelectFilesPage::DroppedPaths(event->mimeData());
  if (lockPage_->RunInProgress() || paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The file page is shown first, so the user sees the entries being added.
  pageTabs_->SelectPage(kSelectFilesPage);
  selectFilesPage_->AddDropped(paths);
}

void CMainWizardDlg::closeEvent(QCloseEvent* event) {
  // A run in progress is stopped only when the user says so; the window
  // closes once it has stopped and its messages were read.
  if (lockPage_->RunInProgress()) {
    event->ignore();
    // A second close request while the stop is pending is ignored without asking again.
    if (closeAfterRun_) return;
    if (MessageBox::Show(this, MessageBox::Kind::kQuestion,
                         "A run is in progress. Stop it after the file it is working on, and close the window?",
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes) {
      closeAfterRun_ = true;
      lockPage_->CancelRun();
    }
    return;
  }
  // Cancel in the save question, or a save that did not happen, keeps the window open.
  if (!MaybeSave()) {
    event->ignore();
    return;
  }
  // The geometry is stored only when the close goes ahead.
  windowState_->SetGeometry(saveGeometry());
  // The help window is a separate top-level window, so it is closed with this one.
  if (helpWindow_) helpWindow_->close();
  event->accept();
}

}  // namespace quorvel::ui

/*
 * Keeps and edits the list of files to lock. The rows live in the project's files and change only
 * through a CFileListModel, whose row signals mark the project edited and refresh the buttons and
 * the count line. Files arrive from the open-file dialog, from the folder picker followed by a
 * scan on a worker, or from a drag dropped on the list's viewport, which the event filter catches.
 * Each addition and removal is recorded in undo_ so Ctrl+Z can take back the last one.
 * ProjectLoaded clears that record before reloading the model, since old steps point at rows of
 * the previous list.
 */
#include "ui/select_files_page.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <unordered_set>

#include "engine/file_selection.h"
#include "engine/folder_scan.h"
#include "platform/file_system.h"
#include "ui/background_work.h"
#include "ui/file_dialogs.h"
#include "ui/file_list_model.h"
#include "ui/icons.h"
#include "ui/link_label.h"
#include "ui/message_box.h"
#include "ui/list_views.h"
#include "ui/select_folder_dlg.h"
#include "ui/text_convert.h"

namespace quorvel::ui {
namespace {

// Shows the wait cursor for as long as it lives.
class WaitCursor {
 public:
  // Qt keeps override cursors on a stack: each constructor pushes one and each destructor pops it,
  // so nested WaitCursors stay balanced and the cursor returns even on an early return.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Uses locale grouping through %L1. For example, 1 gives "1 file", 0 gives "0 files" and 1234
// gives "1,234 files" in an English locale.
QString Files(qsizetype count) { return count == 1 ? QString("1 file") : QString("%L1 files").arg(count); }

}  // namespace

CSelectFilesPage::CSelectFilesPage(WizardContext& context, QWidget* parent) : CWizardPage(context, parent) {
  setObjectName("selectFilesPage");
  addFilesButton_ = new QPushButton("Add &files...", this);
  addFilesButton_->setObjectName("addFilesButton");
  addFolderButton_ = new QPushButton("Add f&older...", this);
  addFolderButton_->setObjectName("addFolderButton");
  removeButton_ = new QPushButton("&Remove file", this);
  removeButton_->setObjectName("removeFileButton");
  removeButton_->setToolTip("Removes the selected files from the list (Delete); Ctrl+Z brings them back.");
  removeAllButton_ = new QPushButton("Remove &all", this);
  removeAllButton_->setObjectName("removeAllButton");
  removeAllButton_->setToolTip("Removes every file from the list; Ctrl+Z brings them back.");

  // Rows are added and removed only through this model (see AddPaths and AddFolderPages), so the
  // row signals connected below fire for every change to the list.
  fileModel_ = new CFileListModel(project().files, /*withResultColumn=*/false, this);
  fileModel_->SetRowIcon(icons::WebPage());
  fileList_ = new QTreeView(this);
  fileList_->setObjectName("fileList");
  fileList_->setAccessibleName("Files to lock");
  fileList_->setToolTip("The pages to lock. Drop files or folders here to add them.");
  filterEdit_ = new QLineEdit(this);
  filterEdit_->setObjectName("fileFilterEdit");
  filterEdit_->setPlaceholderText("Filter");
  filterEdit_->setAccessibleName("Show only the files whose name or path holds");
  ShowFiltered(fileList_, fileModel_, filterEdit_);
  SetUpReportList(fileList_);
  AutoSizeColumns(fileList_);
  // A tree view is a scroll area whose viewport receives the drag and drop events, so drops are
  // enabled on both, and the filter is installed on the viewport.
  fileList_->setAcceptDrops(true);
  fileList_->viewport()->setAcceptDrops(true);
  fileList_->viewport()->installEventFilter(this);
  countLabel_ = new QLabel(this);
  countLabel_->setObjectName("fileCountLabel");
  countLabel_->setWordWrap(true);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {addFilesButton_, addFolderButton_, removeButton_, removeAllButton_}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  buttons->addWidget(filterEdit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(fileList_, 1);
  layout->addWidget(countLabel_);

  // Delete and Ctrl+Z while the list (or anything on the page) has the focus.
  auto* remove = new QShortcut(QKeySequence::Delete, fileList_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(remove, &QShortcut::activated, this, &CSelectFilesPage::RemoveSelectedRows);
  // Delete above is a WidgetShortcut on the list alone, so pressing Delete in the filter box edits
  // its text rather than removing rows. Undo is scoped to the whole page with its children.
  auto* undo = new QShortcut(QKeySequence::Undo, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(undo, &QShortcut::activated, this, &CSelectFilesPage::Undo);

  connect(addFilesButton_, &QPushButton::clicked, this, &CSelectFilesPage::AddFiles);
  connect(addFolderButton_, &QPushButton::clicked, this, &CSelectFilesPage::AddFolder);
  connect(removeButton_, &QPushButton::clicked, this, &CSelectFilesPage::RemoveSelectedRows);
  connect(removeAllButton_, &QPushButton::clicked, this, &CSelectFilesPage::RemoveAll);
  connect(fileList_, &QTreeView::doubleClicked, this, &CSelectFilesPage::OpenSelectedFile);
  // Each kind of model change, whether rows added, rows removed or a reset, marks the project as
  // edited.
  connect(fileModel_, &QAbstractItemModel::rowsInserted, this, &CWizardPage::ProjectEdited);
  connect(fileModel_, &QAbstractItemModel::rowsRemoved, this, &CWizardPage::ProjectEdited);
  connect(fileModel_, &QAbstractItemModel::modelReset, this, &CWizardPage::ProjectEdited);
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    // These run inside the model's append, before Added is called. So the count line is first
    // reset with no remark, and then the "already listed" remark that Added writes stays until the
    // next change.
    connect(fileModel_, signal, this, [this]() {
      UpdateButtons();
      UpdateCount();
    });
  }
  connect(fileModel_, &QAbstractItemModel::modelReset, this, [this]() {
    UpdateButtons();
    UpdateCount();
  });
  // The "Remove file" button follows the selection; "Remove all" follows the row count.
  connect(fileList_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CSelectFilesPage::UpdateButtons);
  UpdateButtons();
  UpdateCount();
}

// Enables "Remove file" only while some row is selected, and "Remove all" only while the list has
// rows.
void CSelectFilesPage::UpdateButtons() {
  removeButton_->setEnabled(fileList_->selectionModel()->hasSelection());
  removeAllButton_->setEnabled(fileModel_->rowCount() > 0);
}

// The remark follows the count, as in "3 files in the list. 1 chosen file was listed already and
// was not added again."
void CSelectFilesPage::UpdateCount(const QString& remark) {
  QString text = Files(fileModel_->rowCount()) + " in the list.";
  if (!remark.isEmpty()) text += " " + remark;
  countLabel_->setText(text);
}

// Requires the `added` rows to be in the model already, at its end. The first one is therefore at
// rowCount - added: with 10 rows after adding 3, rows 7 to 9 are recorded for Undo. With nothing
// already listed, the count line keeps the plain text set by the model signal.
void CSelectFilesPage::Added(int added, int alreadyListed) {
  undo_.Added(fileModel_->rowCount() - added, added);
  if (alreadyListed <= 0) return;
  UpdateCount(alreadyListed == 1 ? QString("1 chosen file was listed already and was not added again.")
                                 : QString("%L1 chosen files were listed already and were not added again.")
                                       .arg(alreadyListed));
}

// Handles only the viewport's drag events, and returns true for each of them, so the view's own
// drag handling never sees them. All other events go to the base class.
bool CSelectFilesPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fileList_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so this cast covers both
      // event types.
      auto* drag = static_cast<QDropEvent*>(event);
      // A drag is refused while the page is disabled or when it carries no local paths (for
      // example a web link). The view then shows the no-drop cursor.
      if (isEnabled() && !DroppedPaths(drag->mimeData()).isEmpty()) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = DroppedPaths(drop->mimeData());
      if (!isEnabled() || paths.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      AddDropped(paths);
      return true;
    }
  }
  return CWizardPage::eventFilter(watched, event);
}

// Old undo steps refer to rows of the previous list, so they are dropped before the model reloads
// from the new project.
void CSelectFilesPage::ProjectLoaded() {
  undo_.Clear();
  fileModel_->Reload();
  AutoSizeColumns(fileList_);
}

// A cancelled dialog gives an empty list and adds nothing. The wait cursor covers only the adding,
// not the dialog.
void CSelectFilesPage::AddFiles() {
  const QStringList paths = FileDialogs::OpenFiles(this, "Add files", kPageFilters, "htm");
  if (!paths.isEmpty()) {
    WaitCursor wait;
    AddPaths(paths);
  }
  AutoSizeColumns(fileList_);
}

// Copies the current list, lets the core's AddSelectedFiles append to that copy, and moves only
// the new tail into the model. For example, 5 listed and 3 chosen with 1 already present makes
// `grown` 7 long, so rows 5 and 6 reach the model. Chosen paths whose base name passes
// IsSelectableFileName but were not added are reported as already listed: 4 chosen, 3 selectable
// and 2 added reports 1.
int CSelectFilesPage::AddPaths(const QStringList& paths) {
  std::vector<std::string> chosen;
  chosen.reserve(static_cast<std::size_t>(paths.size()));
  for (const QString& path : paths) chosen.push_back(PathFromQt(path));
  // The rules are the core's; the rows reach the list through the model.
  std::vector<FileItem> grown = project().files;
  const std::size_t before = grown.size();
  const std::size_t added = AddSelectedFiles(grown, chosen);
  // The new items are moved out of the copy, which is discarded afterwards.
  fileModel_->Append({std::make_move_iterator(grown.begin() + static_cast<std::ptrdiff_t>(before)),
                      std::make_move_iterator(grown.end())});
  std::size_t selectable = 0;
  for (const std::string& path : chosen) selectable += IsSelectableFileName(platform::BaseName(path)) ? 1 : 0;
  Added(static_cast<int>(added), static_cast<int>(selectable - added));
  return static_cast<int>(added);
}

// The picker has already checked that the folder exists. absoluteFilePath turns a relative typed
// path into a full one before scanning.
void CSelectFilesPage::AddFolder() {
  CSelectFolderDlg picker(this);
  if (picker.exec() != QDialog::Accepted) return;
  AddFolderPages(QFileInfo(picker.FolderPath()).absoluteFilePath(), picker.IncludeSubfolders());
}

int CSelectFilesPage::AddFolderPages(const QString& folder, bool includeSubfolders) {
  // The scan reads every folder below: on a worker, the window answering.
  FolderScan scan;
  {
    WaitCursor wait;
    scan = RunOnWorker([root = PathFromQt(folder), includeSubfolders] { return ScanFolder(root, includeSubfolders); });
  }
  // A page already listed (an earlier scan of the same folder, or a
  // sub-folder added before its parent) keeps its one row.
  std::unordered_set<std::string> listed;
  // Seeding the set with the listed paths also drops repeats within the scan itself, because
  // insert().second is false for any path already seen. For example, 12 scanned files of which 4
  // are listed gives 8 fresh rows and 4 reported as already listed.
  listed.reserve(project().files.size() + scan.files.size());
  for (const FileItem& file : project().files) listed.insert(file.path);
  std::vector<FileItem> fresh;
  fresh.reserve(scan.files.size());
  for (FileItem& file : scan.files) {
    if (listed.insert(file.path).second) fresh.push_back(std::move(file));
  }
  const int added = static_cast<int>(fresh.size());
  const int alreadyListed = static_cast<int>(scan.files.size()) - added;
  AppendInParts(*fileModel_, std::move(fresh));
  Added(added, alreadyListed);
  AutoSizeColumns(fileList_);
  // When the folder itself could not be read, only that is reported. Otherwise up to kListed
  // unreadable sub-folders are named: 13 of them gives 10 lines plus "(and 3 more)".
  if (!scan.folderRead) {
    MessageBox::Warning(this, "The folder \"" + folder + "\" cannot be read.");
  } else if (!scan.unreadableFolders.empty()) {
    QString list;
    constexpr std::size_t kListed = 10;
    for (std::size_t i = 0; i < scan.unreadableFolders.size() && i < kListed; ++i)
      list += "\n" + PathToQt(scan.unreadableFolders[i]);
    if (scan.unreadableFolders.size() > kListed)
      list += QString("\n(and %1 more)").arg(scan.unreadableFolders.size() - kListed);
    MessageBox::Warning(this, "These folders could not be read; their pages were not added:" + list);
  }
  return added;
}

// Returns an empty list for null data, for data without URLs, and for URLs that are not local
// files. The event filter takes an empty list to mean the drop is refused.
QStringList CSelectFilesPage::DroppedPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

// Anything that is not a directory, including a path that no longer exists, goes with the files.
// The files are added as one batch under a single wait cursor, then each folder is scanned with
// its sub-folders, and the rows added are summed.
int CSelectFilesPage::AddDropped(const QStringList& paths) {
  QStringList files;
  QStringList folders;
  for (const QString& path : paths) (QFileInfo(path).isDir() ? folders : files) << QFileInfo(path).absoluteFilePath();
  int added = 0;
  if (!files.isEmpty()) {
    WaitCursor wait;
    added += AddPaths(files);
  }
  for (const QString& folder : folders) added += AddFolderPages(folder, /*includeSubfolders=*/true);
  AutoSizeColumns(fileList_);
  return added;
}

void CSelectFilesPage::RemoveSelectedRows() {
  if (fileModel_->rowCount() == 0) return;
  // RemoveRows hands back the removed rows, which undo_ keeps so that Undo can reinsert them.
  undo_.Removed(fileModel_->RemoveRows(SelectedRows(fileList_)));
  AutoSizeColumns(fileList_);
}

// Asks first, with No as the default answer. Every row is recorded with its index before the model
// is cleared, so Undo can put the whole list back.
void CSelectFilesPage::RemoveAll() {
  const int count = fileModel_->rowCount();
  if (count == 0) return;
  if (MessageBox::Show(this, MessageBox::Kind::kQuestion,
                       "Remove all " + Files(count) + " from the list? The files themselves stay where they are; "
                       "Ctrl+Z puts the list back.",
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  RowUndo<FileItem>::RemovedRows removed;
  removed.reserve(static_cast<std::size_t>(count));
  // The rows must be read before Clear, since afterwards the model has none to give.
  for (int row = 0; row < count; ++row) removed.emplace_back(row, fileModel_->Row(row));
  fileModel_->Clear();
  undo_.Removed(std::move(removed));
}

// Takes the most recent step off undo_. An addition is undone by removing its range of rows, and a
// removal by reinserting the saved rows at their recorded positions. With no step left, nothing
// happens.
void CSelectFilesPage::Undo() {
  std::optional<RowUndo<FileItem>::Step> step = undo_.Take();
  if (!step) return;
  if (step->added) {
    fileModel_->RemoveRange(step->first, step->count);
  } else {
    fileModel_->Reinsert(std::move(step->removed));
  }
  AutoSizeColumns(fileList_);
}

void CSelectFilesPage::OpenSelectedFile() {
  const QList<int> selected = SelectedRows(fileList_);
  if (selected.isEmpty()) return;
  // Opens the first row in the selection model's order, which need not be the topmost row on
  // screen.
  CLinkLabel::OpenOrReport(this, PathToQt(fileModel_->Row(selected.first()).path));
}

}  // namespace quorvel::ui

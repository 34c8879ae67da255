#include "ui/select_files_page.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "engine/file_selection.h"
#include "engine/folder_scan.h"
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
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

CSelectFilesPage::CSelectFilesPage(WizardContext& context, QWidget* parent) : CWizardPage(context, parent) {
  setObjectName("selectFilesPage");
  addFilesButton_ = new QPushButton("Add files...", this);
  addFilesButton_->setObjectName("addFilesButton");
  addFolderButton_ = new QPushButton("Add folder...", this);
  addFolderButton_->setObjectName("addFolderButton");
  removeButton_ = new QPushButton("Remove file", this);
  removeButton_->setObjectName("removeFileButton");
  removeAllButton_ = new QPushButton("Remove all", this);
  removeAllButton_->setObjectName("removeAllButton");

  fileModel_ = new CFileListModel(project().files, /*withResultColumn=*/false, this);
  fileModel_->SetRowIcon(icons::WebPage());
  fileList_ = new QTreeView(this);
  fileList_->setObjectName("fileList");
  fileList_->setModel(fileModel_);
  SetUpReportList(fileList_);
  AutoSizeColumns(fileList_);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {addFilesButton_, addFolderButton_, removeButton_, removeAllButton_}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(fileList_, 1);

  connect(addFilesButton_, &QPushButton::clicked, this, &CSelectFilesPage::AddFiles);
  connect(addFolderButton_, &QPushButton::clicked, this, &CSelectFilesPage::AddFolder);
  connect(removeButton_, &QPushButton::clicked, this, &CSelectFilesPage::RemoveSelectedRows);
  connect(removeAllButton_, &QPushButton::clicked, this, &CSelectFilesPage::RemoveAll);
  connect(fileList_, &QTreeView::doubleClicked, this, &CSelectFilesPage::OpenSelectedFile);
  connect(fileModel_, &QAbstractItemModel::rowsInserted, this, &CWizardPage::ProjectEdited);
  connect(fileModel_, &QAbstractItemModel::rowsRemoved, this, &CWizardPage::ProjectEdited);
  connect(fileModel_, &QAbstractItemModel::modelReset, this, &CWizardPage::ProjectEdited);
}

void CSelectFilesPage::ProjectLoaded() {
  fileModel_->Reload();
  AutoSizeColumns(fileList_);
}

void CSelectFilesPage::AddFiles() {
  const QStringList paths = FileDialogs::OpenFiles(this, "Add files", kPageFilters, "htm");
  if (!paths.isEmpty()) {
    WaitCursor wait;
    AddPaths(paths);
  }
  AutoSizeColumns(fileList_);
}

int CSelectFilesPage::AddPaths(const QStringList& paths) {
  std::vector<std::string> chosen;
  chosen.reserve(static_cast<std::size_t>(paths.size()));
  for (const QString& path : paths) chosen.push_back(PathFromQt(path));
  // The rules are the core's; the rows reach the list through the model.
  std::vector<FileItem> grown = project().files;
  const std::size_t before = grown.size();
  const std::size_t added = AddSelectedFiles(grown, chosen);
  fileModel_->Append({std::make_move_iterator(grown.begin() + static_cast<std::ptrdiff_t>(before)),
                      std::make_move_iterator(grown.end())});
  return static_cast<int>(added);
}

void CSelectFilesPage::AddFolder() {
  CSelectFolderDlg picker(this);
  if (picker.exec() != QDialog::Accepted) return;
  AddFolderPages(QFileInfo(picker.FolderPath()).absoluteFilePath(), picker.IncludeSubfolders());
}

int CSelectFilesPage::AddFolderPages(const QString& folder, bool includeSubfolders) {
  FolderScan scan;
  {
    WaitCursor wait;
    scan = ScanFolder(PathFromQt(folder), includeSubfolders);
  }
  const int added = static_cast<int>(scan.files.size());
  fileModel_->Append(std::move(scan.files));
  AutoSizeColumns(fileList_);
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

void CSelectFilesPage::RemoveSelectedRows() {
  if (fileModel_->rowCount() == 0) return;
  fileModel_->RemoveRows(SelectedRows(fileList_));
  AutoSizeColumns(fileList_);
}

void CSelectFilesPage::RemoveAll() { fileModel_->Clear(); }

void CSelectFilesPage::OpenSelectedFile() {
  const QList<int> selected = SelectedRows(fileList_);
  if (selected.isEmpty()) return;
  CLinkLabel::OpenOrReport(this, PathToQt(fileModel_->Row(selected.first()).path));
}

}  // namespace quorvel::ui

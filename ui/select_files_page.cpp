#include "ui/select_files_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <unordered_set>

#include "platform/file_system.h"
#include "ui/file_dialogs.h"
#include "ui/file_list_model.h"
#include "ui/icons.h"
#include "ui/link_label.h"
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

// "README" (no dot) and ".htaccess" (dot first) are not pages.
bool HasUsableName(const std::string& name) {
  const std::size_t dot = name.find('.');
  return dot != std::string::npos && dot != 0;
}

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
    button->setFlat(true);
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(fileList_, 1);

  connect(addFilesButton_, &QPushButton::clicked, this, &CSelectFilesPage::AddFiles);
  connect(addFolderButton_, &QPushButton::clicked, this, &CSelectFilesPage::AddFolder);
  // Waits for the folder scan shared with quorvel-cli.
  addFolderButton_->setEnabled(false);
  connect(removeButton_, &QPushButton::clicked, this, &CSelectFilesPage::RemoveSelectedRows);
  connect(removeAllButton_, &QPushButton::clicked, this, &CSelectFilesPage::RemoveAll);
  connect(fileList_, &QTreeView::doubleClicked, this, &CSelectFilesPage::OpenSelectedFile);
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
  // Paths are told apart as the file system tells them: byte for byte, so
  // letter case counts.
  std::unordered_set<std::string> listed;
  for (const FileItem& item : project().files) listed.insert(item.path);
  std::vector<FileItem> added;
  for (const QString& chosen : paths) {
    std::string path = PathFromQt(chosen);
    if (!HasUsableName(platform::BaseName(path))) continue;
    if (!listed.insert(path).second) continue;
    added.push_back(MakeFileItem(path));
  }
  const int count = static_cast<int>(added.size());
  fileModel_->Append(std::move(added));
  return count;
}

void CSelectFilesPage::AddFolder() {
  CSelectFolderDlg picker(this);
  if (picker.exec() != QDialog::Accepted) return;
  // The folder scan itself comes with the core's folder expansion.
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

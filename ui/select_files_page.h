// The Select Files page: the pages to protect (CProjectData::files), added
// one by one with the open-file dialog or a folder at a time with the folder
// picker, or dropped on the list; removed (Delete, "Remove file", "Remove
// all" after a question), taken back with Ctrl+Z, filtered and opened with a
// double click. A path already listed is never listed twice.
#pragma once

#include <QStringList>

#include "ui/row_undo.h"
#include "ui/wizard_page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

class QMimeData;

namespace quorvel::ui {

class CFileListModel;

class CSelectFilesPage : public CWizardPage {
  Q_OBJECT

 public:
  CSelectFilesPage(WizardContext& context, QWidget* parent = nullptr);

  void ProjectLoaded() override;

  // The commands of the page's buttons.
  void AddFiles();
  void AddFolder();
  void RemoveSelectedRows();
  // Asks first; Ctrl+Z brings the rows back.
  void RemoveAll();
  // Takes back the last addition or removal.
  void Undo();

  // Adds `paths` by the rules of "Add files...": a name without a dot, or
  // whose first dot is its first character, is skipped, and so is a path
  // already listed. Returns the number of rows added.
  int AddPaths(const QStringList& paths);
  // Adds the pages of `folder` (with its sub-folders when asked) as
  // "Add folder..." does after the picker, leaving out pages already
  // listed; tells the user about folders that could not be read. Returns
  // the number of rows added.
  int AddFolderPages(const QString& folder, bool includeSubfolders);
  // Files and folders dropped on the list: files as "Add files..." takes
  // them, folders with their sub-folders as "Add folder..." does.
  int AddDropped(const QStringList& paths);
  // The local files and folders a drag carries (none: the drop is not ours).
  static QStringList DroppedPaths(const QMimeData* data);

  QTreeView* fileList() const { return fileList_; }
  QLineEdit* filterEdit() const { return filterEdit_; }
  // How many files are listed, and what the last addition left out.
  QLabel* countLabel() const { return countLabel_; }
  CFileListModel* fileModel() const { return fileModel_; }

 private:
  void OpenSelectedFile();
  // Records an addition of `added` rows at the end and says on the count
  // line how many chosen files were listed already.
  void Added(int added, int alreadyListed);
  void UpdateButtons();
  void UpdateCount(const QString& remark = {});

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:

  QPushButton* addFilesButton_;
  QPushButton* addFolderButton_;
  QPushButton* removeButton_;
  QPushButton* removeAllButton_;
  QTreeView* fileList_;
  QLineEdit* filterEdit_;
  QLabel* countLabel_;
  CFileListModel* fileModel_;
  RowUndo<FileItem> undo_;
};

}  // namespace quorvel::ui

// The Select Files page: the pages to protect (CProjectData::files), added
// one by one with the open-file dialog or a folder at a time with the folder
// picker, removed, and opened with a double click.
#pragma once

#include <QStringList>

#include "ui/wizard_page.h"

class QPushButton;
class QTreeView;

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
  void RemoveAll();

  // Adds `paths` by the rules of "Add files...": a name without a dot, or
  // whose first dot is its first character, is skipped, and so is a path
  // already listed. Returns the number of rows added.
  int AddPaths(const QStringList& paths);
  // Adds the pages of `folder` (with its sub-folders when asked) as
  // "Add folder..." does after the picker; tells the user about folders that
  // could not be read. Returns the number of rows added.
  int AddFolderPages(const QString& folder, bool includeSubfolders);

  QTreeView* fileList() const { return fileList_; }
  CFileListModel* fileModel() const { return fileModel_; }

 private:
  void OpenSelectedFile();

  QPushButton* addFilesButton_;
  QPushButton* addFolderButton_;
  QPushButton* removeButton_;
  QPushButton* removeAllButton_;
  QTreeView* fileList_;
  CFileListModel* fileModel_;
};

}  // namespace quorvel::ui

// The folder picker of "Add folder...": the folder to scan, typed or chosen
// with the "..." button, and whether to include its sub-folders. OK with no
// folder, or one that does not exist, says so and keeps the picker open.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quorvel::ui {

class CSelectFolderDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CSelectFolderDlg(QWidget* parent = nullptr);

  // The folder in the edit box, as typed or chosen.
  QString FolderPath() const;
  bool IncludeSubfolders() const;

  QLineEdit* folderEdit() const { return folderEdit_; }
  QCheckBox* subfoldersCheck() const { return subfoldersCheck_; }

  void accept() override;

 private:
  void Browse();

  QLineEdit* folderEdit_;
  QPushButton* browseButton_;
  QCheckBox* subfoldersCheck_;
};

}  // namespace quorvel::ui

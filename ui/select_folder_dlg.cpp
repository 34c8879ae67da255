/*
 * Asks for the folder to add and whether to include its sub-folders. The path lives only in the
 * edit box, which Browse fills. accept() checks the path before closing, so a caller that sees
 * Accepted knows FolderPath was non-empty and named a directory when OK was pressed.
 */
#include "ui/select_folder_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/file_dialogs.h"
#include "ui/message_box.h"

namespace quorvel::ui {

CSelectFolderDlg::CSelectFolderDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("selectFolderDlg");
  setWindowTitle("Select folder");

  folderEdit_ = new QLineEdit(this);
  folderEdit_->setObjectName("folderEdit");
  folderEdit_->setAccessibleName("Folder to add");
  // Wide enough for about 48 average characters, so typical paths show without scrolling.
  folderEdit_->setMinimumWidth(fontMetrics().averageCharWidth() * 48);
  // Shown as "...", its first dot the mnemonic: Alt+. browses.
  browseButton_ = new QPushButton("&...", this);
  browseButton_->setObjectName("browseButton");
  browseButton_->setAutoDefault(false);
  browseButton_->setToolTip("Choose a folder");
  browseButton_->setAccessibleName("Browse for a folder");
  subfoldersCheck_ = new QCheckBox("&Include sub folders", this);
  subfoldersCheck_->setObjectName("subfoldersCheck");
  // Sub-folders are included unless the user clears the box.
  subfoldersCheck_->setChecked(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folderEdit_, 1);
  folderRow->addWidget(browseButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(folderRow);
  layout->addWidget(subfoldersCheck_);
  layout->addStretch(1);
  layout->addWidget(buttons);
  // Keeps the dialog from being resized below what its layout needs.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  connect(browseButton_, &QPushButton::clicked, this, &CSelectFolderDlg::Browse);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSelectFolderDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSelectFolderDlg::reject);
}

// Trimmed, so spaces typed around a path do not make the directory check in accept() fail.
QString CSelectFolderDlg::FolderPath() const { return folderEdit_->text().trimmed(); }

bool CSelectFolderDlg::IncludeSubfolders() const { return subfoldersCheck_->isChecked(); }

void CSelectFolderDlg::Browse() {
  // Starts browsing from whatever is typed. A cancelled browse returns an empty string and leaves
  // the typed text as it was.
  const QString chosen = FileDialogs::Folder(this, "Select a Directory:", FolderPath());
  if (!chosen.isEmpty()) folderEdit_->setText(QDir::toNativeSeparators(chosen));
}

// Returns without closing when the box is empty, or when the path is not a directory (a path
// naming a file counts as one that does not exist). Only a directory reaches QDialog::accept.
void CSelectFolderDlg::accept() {
  const QString folder = FolderPath();
  if (folder.isEmpty()) {
    MessageBox::Warning(this, "Choose the folder whose pages you want to add.");
    return;
  }
  if (!QFileInfo(folder).isDir()) {
    MessageBox::Warning(this, "The folder \"" + folder + "\" does not exist.");
    return;
  }
  QDialog::accept();
}

}  // namespace quorvel::ui

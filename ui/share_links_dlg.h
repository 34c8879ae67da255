// The Share links dialog: the named share links of the project (each with
// a random key of its own that opens the strong pages without a password),
// added and removed here and listed in the pages by the next lock; and the
// link that opens one page, to read and copy. What a link gives, that
// browsers keep it in their history, and how to revoke it is said in the
// dialog itself. The dialog edits a copy: OK hands the links back.
#pragma once

#include <QDialog>
#include <vector>

#include "engine/project_data.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quorvel::ui {

class CShareLinksDlg : public QDialog {
  Q_OBJECT

 public:
  // `project` gives the links to start from, the pages to link to and the
  // format the next lock writes.
  CShareLinksDlg(const CProjectData& project, QWidget* parent = nullptr);

  // The links as the dialog leaves them, in the order added.
  const std::vector<ShareLink>& links() const { return links_; }

  // Adds a link named as the name box says, with a new random key; a name
  // that is not allowed or already listed is refused and the reason shown.
  bool AddLink();
  // Removes the selected link.
  void RemoveLink();
  // Puts the link that opens the chosen page with the selected share link
  // into the link box; says why when there is none.
  bool MakeLink();
  void CopyLink();

  QListWidget* linkList() const { return linkList_; }
  QLineEdit* nameEdit() const { return nameEdit_; }
  QPushButton* addButton() const { return addButton_; }
  QPushButton* removeButton() const { return removeButton_; }
  QComboBox* pageList() const { return pageList_; }
  QLineEdit* addressEdit() const { return addressEdit_; }
  QPushButton* makeButton() const { return makeButton_; }
  QLineEdit* linkEdit() const { return linkEdit_; }
  QPushButton* copyButton() const { return copyButton_; }
  // The last refusal or failure, in words; empty when there is none.
  QLabel* problemLabel() const { return problemLabel_; }

 private:
  void ShowLinks();
  void UpdateButtons();
  void SayProblem(const QString& text);

  std::vector<ShareLink> links_;
  std::vector<std::string> pages_;

  QListWidget* linkList_;
  QLineEdit* nameEdit_;
  QPushButton* addButton_;
  QPushButton* removeButton_;
  QComboBox* pageList_;
  QLineEdit* addressEdit_;
  QPushButton* makeButton_;
  QLineEdit* linkEdit_;
  QPushButton* copyButton_;
  QLabel* problemLabel_;
};

}  // namespace quorvel::ui

/*
 * Edits a private copy of the project's share links and builds a link to one locked page. The
 * project is taken as const and never changed here. Adding a name gives it a fresh random key, and
 * removing drops it from the copy. pages_ and the page combo box are filled in the same order, so
 * a combo index picks the matching page. Any change of link, page or address clears the built
 * link, so Copy never copies one made for other choices. Every notice is written to problemLabel_.
 */
#include "ui/share_links_dlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/share_address.h"
#include "engine/strong_format.h"
#include "ui/run_results.h"
#include "ui/text_convert.h"

namespace quorvel::ui {
namespace {

const char kAboutLinks[] =
    "A share link opens the locked pages for whoever has it, with no user ID or password: it gives what an account "
    "gives, to anyone it reaches. Browsers keep it in their history like any address they open. Each link has a "
    "random key of its own, so a link that leaks reveals no password and no account's key.\n\n"
    "Links are listed in the pages when you press Lock. To revoke a link, remove it here and lock the pages again: "
    "pages locked without it no longer open with it. The keys are kept in the project file, beside the passwords.";

}  // namespace

CShareLinksDlg::CShareLinksDlg(const CProjectData& project, QWidget* parent)
    : QDialog(parent), links_(project.shareLinks) {
  setObjectName("shareLinksDlg");
  setWindowTitle("Share links");
  // Pages follow the project's file order, and PageOf gives the .htm page for a text file.
  // pageList_ is filled from pages_ below, so index i means pages_[i].
  for (const FileItem& file : project.files) pages_.push_back(PageOf(file.path));

  auto* about = new QLabel(kAboutLinks, this);
  about->setObjectName("shareLinksAbout");
  about->setWordWrap(true);

  linkList_ = new QListWidget(this);
  linkList_->setObjectName("shareLinkList");
  linkList_->setAccessibleName("Share links");
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName("shareLinkNameEdit");
  nameEdit_->setAccessibleName("Name of a new share link");
  nameEdit_->setPlaceholderText("e.g. review-team");
  auto* nameLabel = new QLabel("&Name:", this);
  nameLabel->setBuddy(nameEdit_);
  addButton_ = new QPushButton("&Add", this);
  addButton_->setObjectName("addShareLinkButton");
  removeButton_ = new QPushButton("&Remove", this);
  removeButton_->setObjectName("removeShareLinkButton");

  auto* addRow = new QHBoxLayout;
  addRow->addWidget(nameLabel);
  addRow->addWidget(nameEdit_, 1);
  addRow->addWidget(addButton_);
  addRow->addWidget(removeButton_);

  auto* listBox = new QGroupBox("Links of this project", this);
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->addWidget(linkList_, 1);
  listLayout->addLayout(addRow);
  // The note about strong pages appears only when the project asks for compatible pages.
  if (!project.options.strongFormat) {
    auto* format = new QLabel(
        "Share links need strong pages: Lock refuses to run while links are listed and the Options page asks for "
        "compatible pages.",
        this);
    format->setObjectName("shareLinksFormatNote");
    format->setWordWrap(true);
    listLayout->addWidget(format);
  }

  pageList_ = new QComboBox(this);
  pageList_->setObjectName("shareLinkPageList");
  pageList_->setAccessibleName("Page to link to");
  for (const std::string& page : pages_) pageList_->addItem(PathToQt(page));
  addressEdit_ = new QLineEdit(this);
  addressEdit_->setObjectName("shareLinkAddressEdit");
  addressEdit_->setAccessibleName("Address of the page on the web");
  addressEdit_->setPlaceholderText("https://example.org/page.html (empty: the file on this computer)");
  makeButton_ = new QPushButton("&Make link", this);
  makeButton_->setObjectName("makeShareLinkButton");
  linkEdit_ = new QLineEdit(this);
  linkEdit_->setObjectName("shareLinkEdit");
  linkEdit_->setAccessibleName("Share link of the page");
  linkEdit_->setReadOnly(true);
  copyButton_ = new QPushButton("&Copy", this);
  copyButton_->setObjectName("copyShareLinkButton");
  problemLabel_ = new QLabel(this);
  problemLabel_->setObjectName("shareLinkProblem");
  problemLabel_->setWordWrap(true);
  problemLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* pageBox = new QGroupBox("Link to a locked page, with the selected link", this);
  auto* form = new QFormLayout(pageBox);
  form->addRow("&Page:", pageList_);
  form->addRow("&Web address:", addressEdit_);
  auto* linkRow = new QHBoxLayout;
  linkRow->addWidget(makeButton_);
  linkRow->addWidget(linkEdit_, 1);
  linkRow->addWidget(copyButton_);
  form->addRow(linkRow);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("buttonBox");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(about);
  layout->addWidget(listBox, 1);
  layout->addWidget(pageBox);
  layout->addWidget(problemLabel_);
  layout->addWidget(buttons);
  resize(560, 520);

  // Keeps these buttons from becoming the dialog's default button when they take the focus.
  for (QPushButton* button : {addButton_, removeButton_, makeButton_, copyButton_}) button->setAutoDefault(false);
  connect(addButton_, &QPushButton::clicked, this, &CShareLinksDlg::AddLink);
  connect(nameEdit_, &QLineEdit::returnPressed, this, &CShareLinksDlg::AddLink);
  connect(removeButton_, &QPushButton::clicked, this, &CShareLinksDlg::RemoveLink);
  connect(makeButton_, &QPushButton::clicked, this, &CShareLinksDlg::MakeLink);
  connect(copyButton_, &QPushButton::clicked, this, &CShareLinksDlg::CopyLink);
  connect(linkList_, &QListWidget::currentRowChanged, this, [this]() {
    linkEdit_->clear();
    UpdateButtons();
  });
  // A link built for another page or address no longer matches the choices, so it is cleared,
  // which in turn disables Copy.
  connect(pageList_, &QComboBox::currentIndexChanged, linkEdit_, &QLineEdit::clear);
  connect(addressEdit_, &QLineEdit::textChanged, linkEdit_, &QLineEdit::clear);
  connect(linkEdit_, &QLineEdit::textChanged, this, &CShareLinksDlg::UpdateButtons);
  connect(nameEdit_, &QLineEdit::textChanged, this, &CShareLinksDlg::UpdateButtons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  ShowLinks();
  // Selects the first link, when there is one, so Make link can be used at once.
  if (!links_.empty()) linkList_->setCurrentRow(0);
  UpdateButtons();
}

// Rebuilds the list from links_, so row i is always links_[i]. Clearing resets the current row,
// which is why callers set it again afterwards.
void CShareLinksDlg::ShowLinks() {
  linkList_->clear();
  for (const ShareLink& link : links_) linkList_->addItem(ToQt(link.name));
}

// Add needs some text in the name box. Make link needs a selected link and at least one page. Copy
// needs a built link.
void CShareLinksDlg::UpdateButtons() {
  addButton_->setEnabled(!nameEdit_->text().isEmpty());
  const bool selected = linkList_->currentRow() >= 0;
  removeButton_->setEnabled(selected);
  makeButton_->setEnabled(selected && !pages_.empty());
  copyButton_->setEnabled(!linkEdit_->text().isEmpty());
}

void CShareLinksDlg::SayProblem(const QString& text) { problemLabel_->setText(text); }

// Validates the trimmed name with IsShareLinkName and refuses a name already in links_ (an exact
// match). A new link gets its own strong::RandomKey, is appended, and is selected. Returns false,
// with a notice, when the name is refused.
bool CShareLinksDlg::AddLink() {
  const std::string name = FromQt(nameEdit_->text().trimmed());
  if (!IsShareLinkName(name)) {
    SayProblem("A share link's name is 1 to 64 letters, digits, '.', '_' or '-'.");
    return false;
  }
  if (std::any_of(links_.begin(), links_.end(), [&](const ShareLink& link) { return link.name == name; })) {
    SayProblem(QString("The share link \"%1\" is already listed.").arg(ToQt(name)));
    return false;
  }
  links_.push_back({name, strong::RandomKey()});
  ShowLinks();
  linkList_->setCurrentRow(static_cast<int>(links_.size()) - 1);
  nameEdit_->clear();
  SayProblem(QString("\"%1\" opens the pages once you press Lock.").arg(ToQt(name)));
  return true;
}

void CShareLinksDlg::RemoveLink() {
  const int row = linkList_->currentRow();
  if (row < 0 || row >= static_cast<int>(links_.size())) return;
  const QString name = ToQt(links_[static_cast<std::size_t>(row)].name);
  links_.erase(links_.begin() + row);
  ShowLinks();
  // Selects the row now in the removed one's place, or the new last row. Removing row 2 of 3
  // selects row 1, and removing the only link gives -1, which means no selection.
  linkList_->setCurrentRow(std::min(row, static_cast<int>(links_.size()) - 1));
  SayProblem(QString("\"%1\" still opens the pages locked with it: lock them again to revoke it.").arg(name));
}

// Clears the previous link first, so a failure leaves the box empty. With no web address, the
// local page path is the link's url. With one, the address is the url and the local page is passed
// alongside it. The selected link's key and name are added before MakeShareLink builds the text.
bool CShareLinksDlg::MakeLink() {
  linkEdit_->clear();
  const int row = linkList_->currentRow();
  const int page = pageList_->currentIndex();
  if (row < 0 || row >= static_cast<int>(links_.size()) || page < 0 || page >= static_cast<int>(pages_.size())) {
    SayProblem("Select a share link and a page first.");
    return false;
  }
  const ShareLink& link = links_[static_cast<std::size_t>(row)];
  ShareRequest request;
  const std::string address = FromQt(addressEdit_->text().trimmed());
  if (address.empty()) {
    request.url = pages_[static_cast<std::size_t>(page)];
  } else {
    request.url = address;
    request.page = pages_[static_cast<std::size_t>(page)];
  }
  request.linkKey = link.key;
  request.linkName = link.name;
  const ShareResult result = MakeShareLink(request);
  if (!result.ok) {
    SayProblem(ToQt(result.error) + ". A link opens the pages of the lock runs that list it: press Lock to list it.");
    return false;
  }
  linkEdit_->setText(ToQt(result.link));
  SayProblem("Anyone with this link opens the page without a password.");
  return true;
}

// Does nothing when no link has been built; otherwise it puts the link text on the system
// clipboard.
void CShareLinksDlg::CopyLink() {
  if (linkEdit_->text().isEmpty()) return;
  QApplication::clipboard()->setText(linkEdit_->text());
}

}  // namespace quorvel::ui

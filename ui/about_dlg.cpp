/*
 * Builds the About box in the constructor: an icon, a bold version line and a wrapping notice sit
 * in a grid inside a group box, with the web and mail link labels below them, and an OK button
 * accepts the dialog. The two link labels are kept as members so the accessors can hand them out;
 * every widget is parented to the dialog or its group box. The fixed-size layout sizes the dialog
 * to its contents.
 */
#include "ui/about_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/link_label.h"

namespace quorvel::ui {

const char CAboutDlg::kWebAddress[] = "https://quorvel.example.org/";
const char CAboutDlg::kSupportAddress[] = "support@quorvel.example.org";

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("aboutDlg");
  setWindowTitle("About Quorvel");

  auto* group = new QGroupBox(this);
  auto* icon = new QLabel(group);
  icon->setPixmap(icons::Application().pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  // The version the program was built as, the one --version prints.
  auto* version = new QLabel("Quorvel Version " + QString(QUORVEL_VERSION), group);
  version->setObjectName("versionLabel");
  version->setTextFormat(Qt::PlainText);
  QFont bold = version->font();
  bold.setBold(true);
  version->setFont(bold);
  auto* notice = new QLabel("Password protection for static web pages, without server-side code.", group);
  notice->setObjectName("noticeLabel");
  notice->setWordWrap(true);

  mailLink_ = new CLinkLabel(QString(), group);
  mailLink_->setObjectName("mailLink");
  webLink_ = new CLinkLabel(QString(), group);
  webLink_->setObjectName("webLink");
  webLink_->setText(kWebAddress);
  webLink_->SetLink(kWebAddress);
  mailLink_->setText(kSupportAddress);
  // The shown text is the bare address, while the link target gets the mailto: scheme so that
  // following it opens mail rather than a web page.
  mailLink_->SetLink(QString("mailto:") + kSupportAddress);

  auto* grid = new QGridLayout(group);
  // The icon spans rows 0 and 1 of column 0, beside both the version and the notice; rows 3 and 4
  // leave column 0 empty so their labels line up under the text.
  grid->addWidget(icon, 0, 0, 2, 1);
  grid->addWidget(version, 0, 1, 1, 2);
  grid->addWidget(notice, 1, 1, 1, 2);
  // Row 2 holds no widget; its minimum height of half a text line separates the notice from the
  // links.
  grid->setRowMinimumHeight(2, fontMetrics().height() / 2);
  grid->addWidget(new QLabel("Website:", group), 3, 1);
  grid->addWidget(webLink_, 3, 2, Qt::AlignLeft);
  grid->addWidget(new QLabel("E-mail:", group), 4, 1);
  grid->addWidget(mailLink_, 4, 2, Qt::AlignLeft);
  // Column 2 takes all spare width, so the left-aligned links stay at its left edge.
  grid->setColumnStretch(2, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->setCenterButtons(true);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Gives the wrapping notice a floor width of 40 average characters, e.g. 280 px at 7 px each,
  // which with the fixed-size layout sets the least width of the dialog.
  notice->setMinimumWidth(notice->fontMetrics().averageCharWidth() * 40);
}

}  // namespace quorvel::ui

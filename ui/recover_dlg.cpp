/*
 * Builds the Recover dialog's form: a wrapped explanation naming how many pages are listed, a user
 * ID field, a password field with a checkbox that shows or hides it, and a label for problems. In
 * single password mode the user ID field is hidden. accept keeps the dialog open while a needed
 * field is empty and says which one it is. Account then returns what was typed; in single password
 * mode the fixed kSinglePasswordUserId stands in for the user ID.
 */
#include "ui/recover_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "engine/credential_table.h"
#include "ui/text_convert.h"

namespace quorvel::ui {

CRecoverDlg::CRecoverDlg(bool singlePasswordMode, std::size_t pageCount, QWidget* parent)
    : QDialog(parent), singlePasswordMode_(singlePasswordMode) {
  setObjectName("recoverDlg");
  setWindowTitle("Recover pages");

  auto* about = new QLabel(
      QString("For pages whose backups are gone: each of the %1 listed page(s) that this account opens is turned back "
              "into what was locked, in place. The page of a text file gives back the text file beside it and stays "
              "in place. A page the account does not open is left as it is.")
          .arg(pageCount),
      this);
  about->setObjectName("recoverAbout");
  about->setWordWrap(true);

  userIdEdit_ = new QLineEdit(this);
  userIdEdit_->setObjectName("recoverUserIdEdit");
  userIdEdit_->setAccessibleName("User ID of the account that opens the pages");
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName("recoverPasswordEdit");
  passwordEdit_->setAccessibleName("Password of the account that opens the pages");
  passwordEdit_->setEchoMode(QLineEdit::Password);
  showPasswordCheck_ = new QCheckBox("Sho&w password", this);
  showPasswordCheck_->setObjectName("recoverShowPasswordCheck");
  problemLabel_ = new QLabel(this);
  problemLabel_->setObjectName("recoverProblem");
  problemLabel_->setWordWrap(true);

  auto* form = new QFormLayout;
  // In single password mode the user ID edit is hidden and never added to the form, so it takes no
  // row. Neither accept nor Account reads it then.
  if (singlePasswordMode_) {
    userIdEdit_->hide();
  } else {
    form->addRow("&UserID:", userIdEdit_);
  }
  form->addRow("&Password:", passwordEdit_);
  // An empty label puts the checkbox under the password field, in the field column.
  form->addRow(QString(), showPasswordCheck_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("buttonBox");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(about);
  layout->addLayout(form);
  layout->addWidget(problemLabel_);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 60);

  connect(buttons, &QDialogButtonBox::accepted, this, &CRecoverDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CRecoverDlg::reject);
  // The checkbox changes only how the password is echoed; the typed text stays as it is.
  connect(showPasswordCheck_, &QCheckBox::toggled, this, [this](bool shown) {
    passwordEdit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
}

RecoverAccount CRecoverDlg::Account() const {
  // The password is converted exactly as typed. In single password mode the user ID field's text
  // is ignored, even if it holds something.
  if (singlePasswordMode_) return {std::string(kSinglePasswordUserId), FromQt(passwordEdit_->text())};
  return {FromQt(userIdEdit_->text()), FromQt(passwordEdit_->text())};
}

void CRecoverDlg::accept() {
  // The user ID is checked before the password, so when both are empty the message asks for the
  // user ID first. Neither field is trimmed, so a field holding only spaces passes.
  if (!singlePasswordMode_ && userIdEdit_->text().isEmpty()) {
    problemLabel_->setText("Type the user ID of an account the pages were locked for.");
    userIdEdit_->setFocus();
    return;
  }
  if (passwordEdit_->text().isEmpty()) {
    problemLabel_->setText(singlePasswordMode_ ? "Type the password the pages were locked with."
                                               : "Type the password of the account.");
    passwordEdit_->setFocus();
    return;
  }
  // The dialog closes only when every needed field is filled. Any earlier problem text stays in
  // problemLabel_, but the dialog is no longer shown.
  QDialog::accept();
}

}  // namespace quorvel::ui

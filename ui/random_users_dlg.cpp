/*
 * Holds the three settings for making up random accounts (how many, user ID length, password
 * length) in the dialog's public members and edits them as text. exec copies the members into the
 * fields each time it shows the dialog. accept reads the fields back and writes the members only
 * when all three pass their range check, so a refused OK or a Cancel leaves the earlier values.
 * DigitsEdit lets at most seven digits be typed into each field.
 */
#include "ui/random_users_dlg.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "engine/random_users.h"
#include "ui/message_box.h"

namespace quorvel::ui {
namespace {

// The edit is owned by `parent` and the validator by the edit, so both are deleted with the
// dialog.
QLineEdit* DigitsEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  // Digits only, as many as the largest value needs and one more, so an
  // over-large number is refused with the range rather than cut short.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,7}"), edit));
  return edit;
}

}  // namespace

CRandomUsersDlg::CRandomUsersDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("randomUsersDlg");
  setWindowTitle("Random users setting");

  userCountEdit_ = DigitsEdit("userCountEdit", this);
  userLengthEdit_ = DigitsEdit("userLengthEdit", this);
  passwordLengthEdit_ = DigitsEdit("passwordLengthEdit", this);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("buttonBox");
  auto* form = new QFormLayout;
  form->addRow("User &count:", userCountEdit_);
  form->addRow("User &length:", userLengthEdit_);
  form->addRow("&Password length:", passwordLengthEdit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &CRandomUsersDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CRandomUsersDlg::reject);
  setMinimumWidth(fontMetrics().averageCharWidth() * 36);
}

// Refilling the fields from the members on every showing drops text left by a showing that was
// cancelled. Selecting the count lets typing replace it at once.
int CRandomUsersDlg::exec() {
  userCountEdit_->setText(QString::number(randomUserCount));
  userLengthEdit_->setText(QString::number(randomUserIdLength));
  passwordLengthEdit_->setText(QString::number(randomPasswordLength));
  userCountEdit_->setFocus();
  userCountEdit_->selectAll();
  return QDialog::exec();
}

void CRandomUsersDlg::accept() {
  struct Field {
    QLineEdit* edit;
    int lowest;
    int highest;
    int* member;
  } fields[] = {
      {userCountEdit_, kMinRandomUsers, kMaxRandomUsers, &randomUserCount},
      {userLengthEdit_, kMinRandomTextLength, kMaxRandomTextLength, &randomUserIdLength},
      {passwordLengthEdit_, kMinRandomTextLength, kMaxRandomTextLength, &randomPasswordLength},
  };
  // The values are read into this local array and copied to the members only after all three pass,
  // so a refusal at the third field leaves the first two members unchanged.
  int values[3];
  for (int i = 0; i < 3; ++i) {
    const Field& field = fields[i];
    bool isNumber = false;
    // trimmed() drops spaces around the digits, so "  25 " reads as 25. An empty field makes
    // isNumber false and gets the plain "Please enter an integer." message.
    values[i] = field.edit->text().trimmed().toInt(&isNumber);
    // The fields are checked in order, and the loop stops at the first failure, so only one
    // message is shown even when several fields are wrong.
    if (!isNumber || values[i] < field.lowest || values[i] > field.highest) {
      // The framework's own message, captioned with the application's name.
      MessageBox::Warning(this,
                          isNumber ? QString("Please enter an integer between %1 and %2.")
                                         .arg(field.lowest)
                                         .arg(field.highest)
                                   : QString("Please enter an integer."),
                          QCoreApplication::applicationName());
      // The refused field gets focus with its text selected, so the next keystrokes replace it.
      // Returning before QDialog::accept keeps the dialog open.
      field.edit->setFocus();
      field.edit->selectAll();
      return;
    }
  }
  for (int i = 0; i < 3; ++i) *fields[i].member = values[i];
  QDialog::accept();
}

}  // namespace quorvel::ui

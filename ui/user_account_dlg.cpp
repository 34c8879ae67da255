/*
 * Edits one user account through public QString fields: the caller fills them (SetAccount or
 * directly), exec copies them into the widgets, and accept copies them back only when Refusal
 * finds nothing wrong. The "Create random users" check disables the account fields and enables the
 * setting button, whose CRandomUsersDlg supplies the count and lengths; exec sets those back to
 * 20, 10 and 20 every time it runs. SetListedAccounts lets Refusal turn down a user ID another row
 * already uses. A red warning row shows while the password's 8-bit form is longer than
 * kMaxPasswordBytes.
 */
#include "ui/user_account_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/message_box.h"
#include "ui/random_users_dlg.h"
#include "ui/text_convert.h"

namespace quorvel::ui {

CUserAccountDlg::CUserAccountDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("userAccountDlg");
  setWindowTitle("User Account");

  userIdEdit_ = new QLineEdit(this);
  userIdEdit_->setObjectName("userIdEdit");
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName("passwordEdit");
  passwordEdit_->setEchoMode(QLineEdit::Password);
  showPasswordCheck_ = new QCheckBox("Sho&w password", this);
  showPasswordCheck_->setObjectName("showPasswordCheck");
  emailEdit_ = new QLineEdit(this);
  emailEdit_->setObjectName("emailEdit");
  notesEdit_ = new QPlainTextEdit(this);
  notesEdit_->setObjectName("notesEdit");
  // Tab moves on to the next field; Enter makes a new line.
  notesEdit_->setTabChangesFocus(true);
  // Room for at least four lines of notes.
  notesEdit_->setMinimumHeight(notesEdit_->fontMetrics().lineSpacing() * 4);

  auto* warning = new QLabel("Longer than 128 bytes: pages cannot be locked with this password.", this);
  warning->setObjectName("passwordWarning");
  warning->setWordWrap(true);
  // The warning text is drawn in dark red through the label's palette.
  QPalette palette = warning->palette();
  palette.setColor(QPalette::WindowText, QColor(170, 0, 0));
  warning->setPalette(palette);
  passwordWarning_ = warning;

  createRandomCheck_ = new QCheckBox("Create &random users", this);
  createRandomCheck_->setObjectName("createRandomUsersCheck");
  settingButton_ = new QPushButton("&setting...", this);
  settingButton_->setObjectName("randomSettingButton");
  // Without auto-default, Enter in a field presses OK instead of opening the settings.
  settingButton_->setAutoDefault(false);
  // Disabled to start; exec sets the real state through UpdateEnabledFields.
  settingButton_->setEnabled(false);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("buttonBox");

  form_ = new QFormLayout;
  QFormLayout* form = form_;
  form->addRow("&UserID:", userIdEdit_);
  form->addRow("&Password:", passwordEdit_);
  form->addRow(QString(), showPasswordCheck_);
  form->addRow(QString(), passwordWarning_);
  form->addRow("&Email:", emailEdit_);
  form->addRow("&Notes:", notesEdit_);

  auto* random = new QHBoxLayout;
  random->addWidget(createRandomCheck_);
  random->addStretch(1);
  random->addWidget(settingButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form, 1);
  layout->addLayout(random);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &CUserAccountDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CUserAccountDlg::reject);
  // clicked fires only on a user's click, so exec's setChecked does not reach this slot; exec
  // calls UpdateEnabledFields itself.
  connect(createRandomCheck_, &QCheckBox::clicked, this, &CUserAccountDlg::OnCreateRandomUsersClicked);
  connect(settingButton_, &QPushButton::clicked, this, &CUserAccountDlg::OnSettingClicked);
  connect(passwordEdit_, &QLineEdit::textChanged, this, &CUserAccountDlg::UpdatePasswordWarning);
  connect(showPasswordCheck_, &QCheckBox::toggled, this, [this](bool shown) {
    passwordEdit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });

  const int unit = fontMetrics().averageCharWidth();
  setMinimumWidth(unit * 56);
}

void CUserAccountDlg::SetAccount(const UserItem& account) {
  userId = ToQt(account.userId);
  password = ToQt(account.password);
  email = ToQt(account.email);
  notes = ToQt(account.notes);
}

// The list is only pointed to, so it must outlive every later accept; `editedRow` is skipped when
// IDs are compared, and a row number that matches no row, such as -1, has every row checked.
void CUserAccountDlg::SetListedAccounts(const std::vector<UserItem>* listed, int editedRow) {
  listed_ = listed;
  editedRow_ = editedRow;
}

// Builds the UserItem in the order userId, password, email, notes, from the fields as accept left
// them.
UserItem CUserAccountDlg::Account() const {
  return {FromQt(userId), FromQt(password), FromQt(email), FromQt(notes)};
}

// Each run starts with the password hidden and the random settings at 20, 10 and 20, so a choice
// made in an earlier run is not kept.
int CUserAccountDlg::exec() {
  userIdEdit_->setText(userId);
  passwordEdit_->setText(password);
  emailEdit_->setText(email);
  notesEdit_->setPlainText(notes);
  createRandomCheck_->setChecked(createRandomUsers);
  showPasswordCheck_->setChecked(false);
  randomUserCount = 20;
  randomUserIdLength = 10;
  randomPasswordLength = 20;
  UpdateEnabledFields();
  UpdatePasswordWarning();
  userIdEdit_->setFocus();
  return QDialog::exec();
}

// With random users chosen, the typed fields are not checked at all; otherwise the checks go ID,
// password, then duplicates, and each one moves the focus to the field at fault.
QString CUserAccountDlg::Refusal() {
  if (createRandomCheck_->isChecked()) return {};
  const QString typedId = userIdEdit_->text();
  if (typedId.isEmpty()) {
    userIdEdit_->setFocus();
    return "Please type a user ID.";
  }
  if (passwordEdit_->text().isEmpty()) {
    passwordEdit_->setFocus();
    return "Please type a password for \"" + typedId + "\".";
  }
  if (listed_) {
    const std::string id = FromQt(typedId);
    for (std::size_t row = 0; row < listed_->size(); ++row) {
      // IDs are compared byte for byte, so "Ann" and "ann" count as different; a clash at index 2
      // is reported as "row 3".
      if (static_cast<int>(row) == editedRow_ || (*listed_)[row].userId != id) continue;
      userIdEdit_->setFocus();
      userIdEdit_->selectAll();
      return QString("The user ID \"%1\" is already in the list (row %2). Each account needs a user ID of its own.")
          .arg(typedId)
          .arg(row + 1);
    }
  }
  return {};
}

void CUserAccountDlg::accept() {
  // On a refusal the warning is shown and the dialog stays open with nothing copied back.
  if (const QString refusal = Refusal(); !refusal.isEmpty()) {
    MessageBox::Warning(this, refusal);
    return;
  }
  userId = userIdEdit_->text();
  password = passwordEdit_->text();
  email = emailEdit_->text();
  notes = notesEdit_->toPlainText();
  createRandomUsers = createRandomCheck_->isChecked();
  QDialog::accept();
}

void CUserAccountDlg::OnCreateRandomUsersClicked() {
  createRandomUsers = createRandomCheck_->isChecked();
  UpdateEnabledFields();
}

void CUserAccountDlg::UpdateEnabledFields() {
  const bool random = createRandomCheck_->isChecked();
  for (QWidget* field : {static_cast<QWidget*>(userIdEdit_), static_cast<QWidget*>(passwordEdit_),
                         static_cast<QWidget*>(showPasswordCheck_), static_cast<QWidget*>(emailEdit_),
                         static_cast<QWidget*>(notesEdit_)}) {
    field->setEnabled(!random);
  }
  settingButton_->setEnabled(random);
}

void CUserAccountDlg::OnSettingClicked() {
  // A fresh settings dialog every time: it starts from 20, 10 and 20, not
  // from what was chosen before.
  CRandomUsersDlg settings(this);
  if (settings.exec() != QDialog::Accepted) return;
  randomUserCount = settings.randomUserCount;
  randomUserIdLength = settings.randomUserIdLength;
  randomPasswordLength = settings.randomPasswordLength;
}

void CUserAccountDlg::UpdatePasswordWarning() {
  // Counts bytes, not characters: FromQt gives UTF-8, in which a character outside ASCII takes two
  // to four bytes.
  form_->setRowVisible(passwordWarning_, FromQt(passwordEdit_->text()).size() > kMaxPasswordBytes);
}

}  // namespace quorvel::ui

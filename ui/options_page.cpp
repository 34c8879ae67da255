#include "ui/options_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "persist/settings.h"
#include "ui/message_box.h"
#include "ui/template_dlg.h"
#include "ui/text_convert.h"

namespace quorvel::ui {
namespace {

enum ProtectionType { kNoCookies = 0, kSessionCookies = 1 };

// Sets `loadingOptions` for as long as it lives.
class LoadingOptions {
 public:
  explicit LoadingOptions(bool& flag) : flag_(flag) { flag_ = true; }
  ~LoadingOptions() { flag_ = false; }

 private:
  bool& flag_;
};

std::string RedirectUrlOf(const QString& boxText) {
  return FromQt(boxText.left(static_cast<int>(kMaxRedirectUrl)));
}

}  // namespace

COptionsPage::COptionsPage(WizardContext& context, QWidget* parent) : CWizardPage(context, parent) {
  setObjectName("optionsPage");

  protectionTypeList_ = new QComboBox(this);
  protectionTypeList_->setObjectName("protectionTypeList");
  auto* protectionLabel = new QLabel("Protection t&ype:", this);
  protectionLabel->setBuddy(protectionTypeList_);
  doubleByteCheck_ = new QCheckBox("&Double bytes charset support", this);
  doubleByteCheck_->setObjectName("doubleByteCheck");
  backupCheck_ = new QCheckBox("Bac&kup files as *.bak at the same folder before locking files", this);
  backupCheck_->setObjectName("backupCheck");
  redirectCheck_ = new QCheckBox("&Redirect to the following page if password is not correct:", this);
  redirectCheck_->setObjectName("redirectCheck");
  redirectUrlEdit_ = new QLineEdit(this);
  redirectUrlEdit_->setObjectName("redirectUrlEdit");
  redirectUrlEdit_->setEnabled(false);
  redirectUrlEdit_->setAccessibleName("Page to redirect to if the password is not correct");
  strongCheck_ = new QCheckBox("&Strong protection (AES-256 encryption, keys derived with PBKDF2)", this);
  strongCheck_->setObjectName("strongCheck");
  formatLine_ = new QLabel(this);
  formatLine_->setObjectName("formatLine");
  formatLine_->setWordWrap(true);
  templateButton_ = new QPushButton("&Template setting...", this);
  templateButton_->setObjectName("templateButton");
  templateButton_->setFlat(true);
  templateButton_->setAutoDefault(false);

  auto* protection = new QHBoxLayout;
  protection->addWidget(protectionLabel);
  protection->addWidget(protectionTypeList_);
  protection->addStretch(1);

  // The address box sits under its check box, indented to the box's text.
  auto* url = new QHBoxLayout;
  url->addSpacing(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                  style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
  url->addWidget(redirectUrlEdit_, 1);

  auto* strong = new QHBoxLayout;
  strong->addSpacing(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                     style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
  strong->addWidget(formatLine_, 1);

  auto* templates = new QHBoxLayout;
  templates->addWidget(templateButton_);
  templates->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(protection);
  layout->addSpacing(fontMetrics().height() / 2);
  layout->addWidget(doubleByteCheck_);
  layout->addWidget(backupCheck_);
  layout->addWidget(redirectCheck_);
  layout->addLayout(url);
  layout->addWidget(strongCheck_);
  layout->addLayout(strong);
  layout->addSpacing(fontMetrics().height() / 2);
  layout->addLayout(templates);
  layout->addStretch(1);

  LoadSettingsIntoPage();

  // `activated` comes only from the user, so values put in by the program
  // show no message.
  connect(protectionTypeList_, &QComboBox::activated, this, &COptionsPage::OnProtectionTypeChosen);
  connect(doubleByteCheck_, &QCheckBox::clicked, this, &COptionsPage::OnDoubleByteClicked);
  connect(backupCheck_, &QCheckBox::clicked, this, &COptionsPage::OnBackupClicked);
  connect(redirectCheck_, &QCheckBox::clicked, this, &COptionsPage::OnRedirectClicked);
  connect(redirectUrlEdit_, &QLineEdit::textChanged, this, &COptionsPage::OnRedirectUrlChanged);
  connect(strongCheck_, &QCheckBox::clicked, this, &COptionsPage::OnStrongClicked);
  connect(templateButton_, &QPushButton::clicked, this, &COptionsPage::OpenTemplateDialog);
}

void COptionsPage::LoadSettingsIntoPage() {
  LoadingOptions loading(loadingOptions);
  protectionTypeList_->addItem("No cookies");
  protectionTypeList_->addItem("Session cookies");

  const SettingsSnapshot settings = LoadSettings(context_.environment.settingsPath);
  settingsProblems_ = settings.problems;
  LockOptions& options = project().options;
  options.templateName = settings.options.templateName;
  options.singleTemplateName = settings.options.singleTemplateName;
  options.sessionCookies = settings.options.sessionCookies;
  // A number other than 0 or 1 leaves the list without a selection.
  shownProtectionType_ = settings.protectionTypeNumber == kNoCookies || settings.protectionTypeNumber == kSessionCookies
                             ? settings.protectionTypeNumber
                             : -1;
  protectionTypeList_->setCurrentIndex(shownProtectionType_);
  options.doubleByte = settings.options.doubleByte;
  doubleByteCheck_->setChecked(options.doubleByte);
  options.backupFiles = settings.options.backupFiles;
  backupCheck_->setChecked(options.backupFiles);
  options.redirect = settings.options.redirect;
  redirectCheck_->setChecked(options.redirect);
  redirectUrlEdit_->setEnabled(options.redirect);
  redirectUrlEdit_->setText(ToQt(settings.urlText));
  options.redirectUrl = RedirectUrlOf(redirectUrlEdit_->text());
  options.strongFormat = settings.options.strongFormat;
  strongCheck_->setChecked(options.strongFormat);
  ShowFormat();
}

void COptionsPage::ProjectLoaded() {
  LoadingOptions loading(loadingOptions);
  const LockOptions& options = project().options;
  shownProtectionType_ = options.sessionCookies ? kSessionCookies : kNoCookies;
  protectionTypeList_->setCurrentIndex(shownProtectionType_);
  doubleByteCheck_->setChecked(options.doubleByte);
  backupCheck_->setChecked(options.backupFiles);
  redirectCheck_->setChecked(options.redirect);
  redirectUrlEdit_->setEnabled(options.redirect);
  redirectUrlEdit_->setText(ToQt(options.redirectUrl));
  strongCheck_->setChecked(options.strongFormat);
  ShowFormat();
}

void COptionsPage::ShowFormat() {
  const FormatReport format = PlannedPageFormat(project(), context_.environment.Lock(project()));
  if (format.format == PageFormat::kStrong) {
    formatLine_->setText(
        "Lock writes strong pages: they resist attackers who copy the pages. They open only over https, from files "
        "or on localhost, and take a second to open; Lock takes about 0.15 seconds of processor time per account.");
  } else {
    QString text = "Lock writes compatible pages";
    if (format.templateCannotMakeStrong) {
      text += QString(": the template \"%1\" cannot make strong pages. They").arg(ToQt(format.templateName));
    } else {
      text += ": they";
    }
    formatLine_->setText(text +
                         " keep out casual visitors only, and an account holder can read the pages of other accounts.");
  }
}

void COptionsPage::showEvent(QShowEvent* event) {
  // The password mode, which picks the template, is set on another page.
  ShowFormat();
  CWizardPage::showEvent(event);
}

void COptionsPage::OnProtectionTypeChosen(int index) {
  if (index == shownProtectionType_) return;
  shownProtectionType_ = index;
  if (index == kNoCookies) {
    MessageBox::Warning(this,
                        "\"No cookies\" protection type selected, without a cookie every time you open a new "
                        "protected file, a password is needed!");
    project().options.sessionCookies = false;
  } else if (index == kSessionCookies) {
    MessageBox::Warning(this,
                        "\"Session cookies\" protection type keeps the login in the visitor's browser for the session: users "
                        "log in once and move from page to page of the site. The password is never sent to the web server. "
                        "The login is forgotten when the tab is closed (over http, or pages opened from files) or when the "
                        "browser is closed (over https).");
    project().options.sessionCookies = true;
  }
  WriteOptionKeys();
}

void COptionsPage::OnDoubleByteClicked() {
  project().options.doubleByte = doubleByteCheck_->isChecked();
  WriteOptionKeys();
}

void COptionsPage::OnBackupClicked() {
  project().options.backupFiles = backupCheck_->isChecked();
  WriteOptionKeys();
}

void COptionsPage::OnRedirectClicked() {
  LockOptions& options = project().options;
  options.redirect = redirectCheck_->isChecked();
  redirectUrlEdit_->setEnabled(options.redirect);
  options.redirectUrl = RedirectUrlOf(redirectUrlEdit_->text());
  WriteOptionKeys();
}

void COptionsPage::OnRedirectUrlChanged() {
  project().options.redirectUrl = RedirectUrlOf(redirectUrlEdit_->text());
  WriteOptionKeys();
}

void COptionsPage::OnStrongClicked() {
  project().options.strongFormat = strongCheck_->isChecked();
  ShowFormat();
  WriteOptionKeys();
}

void COptionsPage::WriteOptionKeys() {
  if (loadingOptions) return;
  emit ProjectEdited();
  // The URL key takes the whole text of the box, however long.
  ReportSettingsWrite(
      SaveOptionKeys(context_.environment.settingsPath, project().options, FromQt(redirectUrlEdit_->text())));
}

void COptionsPage::ReportSettingsWrite(bool written) {
  if (written || settingsFailureSaid_) return;
  settingsFailureSaid_ = true;
  MessageBox::Warning(this, "The options apply to this session, but they cannot be kept for the next start: "
                            "the settings file \"" +
                                PathToQt(context_.environment.settingsPath) + "\" cannot be written.");
}

void COptionsPage::OpenTemplateDialog() {
  CTemplateDlg dialog(project().options, project().singlePasswordMode, context_.environment.Paths(),
                      context_.environment.settingsPath, this);
  if (dialog.exec() != QDialog::Accepted) return;
  ShowFormat();
  emit ProjectEdited();
  ReportSettingsWrite(dialog.SettingsSaved());
}

}  // namespace quorvel::ui

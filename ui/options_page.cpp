/*
 * Builds the Options page, which shows and edits the lock options of the shared project and writes
 * most of them to the settings file as they change. At construction it fills the project's options
 * from the settings file and keeps the problems found there; ProjectLoaded later redisplays
 * options taken from a loaded or new project. While either fills the controls the loadingOptions
 * flag is raised, so signals the program itself causes do not count as user edits. Each user
 * change updates project().options and ends in WriteOptionKeys, which emits ProjectEdited and
 * saves the option keys; the iteration count and the backup folder emit ProjectEdited without
 * writing the settings file.
 */
#include "ui/options_page.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QResizeEvent>
#include <QGridLayout>
#include <QRegularExpressionValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "engine/strong_format.h"
#include "persist/settings.h"
#include "ui/file_dialogs.h"
#include "ui/flat_button.h"
#include "ui/message_box.h"
#include "ui/template_dlg.h"
#include "ui/text_convert.h"

namespace quorvel::ui {
namespace {

// A scroll area that asks for the room its page asks for, its wrapped
// notes' height at the width it has included, so that it scrolls only when
// the window cannot grow that much.
class FittingScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // Adds to the page's own size hint the height its word-wrapped notes need at the area's present
  // width.
  QSize sizeHint() const override { return NeededSize(widget() ? widget()->sizeHint() : QSize()); }
  // As narrow as the page's widest control, but as short as a scroll area:
  // a short window scrolls the page instead of growing to hold all of it.
  QSize minimumSizeHint() const override {
    if (!widget()) return QScrollArea::minimumSizeHint();
    return {widget()->minimumSizeHint().width(), QScrollArea::minimumSizeHint().height()};
  }

 protected:
  // A note given new text changes what the page asks for: ask the window
  // again, as the page would outside a scroll area.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // Only width matters: wrapped notes grow taller as the area narrows, so a new width means a
    // new needed height.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
  }

 private:
  // heightForWidth is asked at the area's contents width; the larger of it and the plain hint
  // wins, so the hint never falls below what the layout asks. A zero width, before the first
  // layout, keeps the plain hint.
  QSize NeededSize(QSize size) const {
    if (!widget()) return QScrollArea::minimumSizeHint();
    const int width = contentsRect().width();
    if (widget()->hasHeightForWidth() && width > 0)
      size.setHeight(std::max(size.height(), widget()->heightForWidth(width)));
    return size;
  }
};

// Row numbers of the protection type list, in the order LoadSettingsIntoPage adds them, and the
// numbers the settings snapshot gives for the type.
enum ProtectionType { kNoCookies = 0, kSessionCookies = 1 };

// Sets `loadingOptions` for as long as it lives, then puts back what it
// was, so that it may be nested.
class LoadingOptions {
 public:
  // Example: an inner guard inside an outer one finds the flag already true and puts back true, so
  // the outer stretch stays guarded after the inner one ends.
  explicit LoadingOptions(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~LoadingOptions() { flag_ = before_; }

 private:
  bool& flag_;
  bool before_;
};

// The most KB of assets a page may embed that the box offers: 1 GiB.
constexpr int kMostEmbedKiB = 1024 * 1024;

const char kBackupFolderNote[] =
    "Each backup is kept at its file's whole path below this folder; Unlock looks for it there.";

// Cut to kMaxRedirectUrl characters for the project; WriteOptionKeys instead writes the box's full
// text to the settings file.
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
  iterationsEdit_ = new QLineEdit(this);
  iterationsEdit_->setObjectName("iterationsEdit");
  iterationsEdit_->setAccessibleName("Key derivation iterations of strong pages");
  iterationsEdit_->setPlaceholderText(QString("%1 (the default)").arg(strong::kDefaultIterations));
  // Digits only, at most nine, so any accepted text fits in 32 bits before the range check; an
  // empty box stands for the default count.
  iterationsEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), iterationsEdit_));
  auto* iterationsLabel = new QLabel("Key derivation &iterations:", this);
  iterationsLabel->setBuddy(iterationsEdit_);
  iterationsNote_ = new QLabel(this);
  iterationsNote_->setObjectName("iterationsNote");
  iterationsNote_->setWordWrap(true);
  backupFolderEdit_ = new QLineEdit(this);
  backupFolderEdit_->setObjectName("backupFolderEdit");
  backupFolderEdit_->setAccessibleName("Folder outside the site for the backups");
  backupFolderEdit_->setPlaceholderText("empty: each backup beside its file");
  auto* backupFolderLabel = new QLabel("Keep backups in a folder &outside the site:", this);
  backupFolderLabel->setBuddy(backupFolderEdit_);
  backupFolderButton_ = new QPushButton("Bro&wse...", this);
  backupFolderButton_->setObjectName("backupFolderButton");
  backupFolderButton_->setAccessibleName("Choose the backup folder");
  backupFolderButton_->setAutoDefault(false);
  backupFolderNote_ = new QLabel(this);
  backupFolderNote_->setObjectName("backupFolderNote");
  backupFolderNote_->setWordWrap(true);
  assetsCheck_ = new QCheckBox("Prot&ect the site's other files too", this);
  assetsCheck_->setObjectName("assetsCheck");
  publicFilesEdit_ = new QLineEdit(this);
  publicFilesEdit_->setObjectName("publicFilesEdit");
  publicFilesEdit_->setAccessibleName("Files of the site kept public, as patterns");
  publicFilesEdit_->setPlaceholderText("patterns, such as: downloads/ *.pdf img/logo.png");
  // What a project file keeps of it.
  publicFilesEdit_->setMaxLength(511);
  auto* publicFilesLabel = new QLabel("Keep publi&c:", this);
  publicFilesLabel->setBuddy(publicFilesEdit_);
  embedLimitBox_ = new QSpinBox(this);
  embedLimitBox_->setObjectName("embedLimitBox");
  embedLimitBox_->setAccessibleName("Assets embedded per page for opening from files, in KB");
  embedLimitBox_->setRange(0, kMostEmbedKiB);
  embedLimitBox_->setSuffix(" KB");
  // At 0 the box reads "none" instead of "0 KB".
  embedLimitBox_->setSpecialValueText("none");
  auto* embedLimitLabel = new QLabel("E&mbed per page:", this);
  embedLimitLabel->setBuddy(embedLimitBox_);
  assetsNote_ = new QLabel(this);
  assetsNote_->setObjectName("assetsNote");
  assetsNote_->setWordWrap(true);
  templateButton_ = new CFlatButton("&Template setting...", this);
  templateButton_->setObjectName("templateButton");

  auto* protection = new QHBoxLayout;
  protection->addWidget(protectionLabel);
  protection->addWidget(protectionTypeList_);
  protection->addStretch(1);

  // The address box sits under its check box, indented to the box's text.
  auto* url = new QHBoxLayout;
  // Indicator width plus label spacing is where a check box's text begins; the same sum serves as
  // the grids' indent column below.
  url->addSpacing(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                  style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
  url->addWidget(redirectUrlEdit_, 1);

  const int indent =
      style()->pixelMetric(QStyle::PM_IndicatorWidth) + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
  // Column 0 is an empty indent column; column 2 takes the spare width, so the edit stretches
  // while the label keeps its size.
  auto* strong = new QGridLayout;
  strong->setColumnMinimumWidth(0, indent);
  strong->addWidget(formatLine_, 0, 1, 1, 2);
  strong->addWidget(iterationsLabel, 1, 1);
  strong->addWidget(iterationsEdit_, 1, 2);
  strong->addWidget(iterationsNote_, 2, 1, 1, 2);
  strong->setColumnStretch(2, 1);

  auto* backups = new QGridLayout;
  backups->setColumnMinimumWidth(0, indent);
  backups->addWidget(backupFolderLabel, 0, 1, 1, 2);
  backups->addWidget(backupFolderEdit_, 1, 1);
  backups->addWidget(backupFolderButton_, 1, 2);
  backups->addWidget(backupFolderNote_, 2, 1, 1, 2);
  backups->setColumnStretch(1, 1);

  auto* assets = new QGridLayout;
  assets->setColumnMinimumWidth(0, indent);
  assets->addWidget(publicFilesLabel, 0, 1);
  assets->addWidget(publicFilesEdit_, 0, 2);
  auto* embed = new QHBoxLayout;
  embed->addWidget(embedLimitBox_);
  auto* embedHint = new QLabel("of the images, styles and scripts a page shows, for opening it from files", this);
  embedHint->setWordWrap(true);
  embed->addWidget(embedHint, 1);
  assets->addWidget(embedLimitLabel, 1, 1);
  assets->addLayout(embed, 1, 2);
  assets->addWidget(assetsNote_, 2, 1, 1, 2);
  assets->setColumnStretch(2, 1);

  auto* templates = new QHBoxLayout;
  templates->addWidget(templateButton_);
  templates->addStretch(1);

  // The page scrolls rather than cut its notes short when the window is
  // narrow and the font large: each note keeps the height its wrapped text
  // needs. Otherwise the window makes room for the whole page.
  auto* content = new QWidget;
  content->setObjectName("optionsContent");
  auto* layout = new QVBoxLayout(content);
  layout->addLayout(protection);
  layout->addSpacing(fontMetrics().height() / 2);
  layout->addWidget(doubleByteCheck_);
  layout->addWidget(backupCheck_);
  layout->addLayout(backups);
  layout->addWidget(redirectCheck_);
  layout->addLayout(url);
  layout->addWidget(strongCheck_);
  layout->addLayout(strong);
  layout->addWidget(assetsCheck_);
  layout->addLayout(assets);
  layout->addSpacing(fontMetrics().height() / 2);
  layout->addLayout(templates);
  layout->addStretch(1);
  auto* scroll = new FittingScrollArea(this);
  scroll->setObjectName("optionsScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  // Resizable, so the content widget follows the area's width and its wrapped notes reflow.
  scroll->setWidgetResizable(true);
  // Tab goes from control to control; the area itself is no stop of its own.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  // Filled before the connects below, so none of the setChecked or setText calls reach a handler.
  LoadSettingsIntoPage();

  // `activated` comes only from the user, so values put in by the program
  // show no message.
  connect(protectionTypeList_, &QComboBox::activated, this, &COptionsPage::OnProtectionTypeChosen);
  connect(doubleByteCheck_, &QCheckBox::clicked, this, &COptionsPage::OnDoubleByteClicked);
  connect(backupCheck_, &QCheckBox::clicked, this, &COptionsPage::OnBackupClicked);
  connect(redirectCheck_, &QCheckBox::clicked, this, &COptionsPage::OnRedirectClicked);
  connect(redirectUrlEdit_, &QLineEdit::textChanged, this, &COptionsPage::OnRedirectUrlChanged);
  connect(strongCheck_, &QCheckBox::clicked, this, &COptionsPage::OnStrongClicked);
  connect(assetsCheck_, &QCheckBox::clicked, this, &COptionsPage::OnAssetsClicked);
  connect(publicFilesEdit_, &QLineEdit::textChanged, this, &COptionsPage::OnPublicFilesChanged);
  connect(embedLimitBox_, &QSpinBox::valueChanged, this, &COptionsPage::OnEmbedLimitChanged);
  connect(templateButton_, &QPushButton::clicked, this, &COptionsPage::OpenTemplateDialog);
  connect(iterationsEdit_, &QLineEdit::editingFinished, this, &COptionsPage::ApplyIterations);
  connect(iterationsEdit_, &QLineEdit::textEdited, this, [this]() { TakeIterations(/*finished=*/false); });
  connect(backupFolderEdit_, &QLineEdit::editingFinished, this, &COptionsPage::ApplyBackupFolder);
  connect(backupFolderEdit_, &QLineEdit::textEdited, this, [this]() { TakeBackupFolder(/*finished=*/false); });
  connect(backupFolderButton_, &QPushButton::clicked, this, &COptionsPage::BrowseBackupFolder);
}

// Adds the list rows in ProtectionType order, so row 0 is No cookies and row 1 Session cookies;
// each control is then set from the value just stored in the options, keeping control and project
// in step.
void COptionsPage::LoadSettingsIntoPage() {
  LoadingOptions loading(loadingOptions);
  protectionTypeList_->addItem("No cookies");
  protectionTypeList_->addItem("Session cookies");

  const SettingsSnapshot settings = LoadSettings(context_.environment.settingsPath);
  // Kept for the main window, which shows them once it is on screen.
  settingsProblems_ = settings.problems;
  LockOptions& options = project().options;
  options.templateName = settings.options.templateName;
  options.singleTemplateName = settings.options.singleTemplateName;
  options.sessionCookies = settings.options.sessionCookies;
  // A number other than 0 or 1 leaves the list without a selection.
  shownProtectionType_ = settings.protectionTypeNumber == kNoCookies || settings.protectionTypeNumber == kSessionCookies
                             ? settings.protectionTypeNumber
                             : -1;
  // Example: a settings value of 2 gives -1, and setCurrentIndex(-1) leaves the list blank; any
  // row the user then picks differs from -1 and counts as a change.
  protectionTypeList_->setCurrentIndex(shownProtectionType_);
  options.doubleByte = settings.options.doubleByte;
  doubleByteCheck_->setChecked(options.doubleByte);
  options.backupFiles = settings.options.backupFiles;
  backupCheck_->setChecked(options.backupFiles);
  options.redirect = settings.options.redirect;
  redirectCheck_->setChecked(options.redirect);
  redirectUrlEdit_->setEnabled(options.redirect);
  redirectUrlEdit_->setText(ToQt(settings.urlText));
  // Read back from the box, then cut to kMaxRedirectUrl, so the project holds what the box holds.
  options.redirectUrl = RedirectUrlOf(redirectUrlEdit_->text());
  options.strongFormat = settings.options.strongFormat;
  strongCheck_->setChecked(options.strongFormat);
  options.protectAssets = settings.options.protectAssets;
  assetsCheck_->setChecked(options.protectAssets);
  publicFilesEdit_->setText(ToQt(settings.options.publicFiles));
  // setText truncates to the box's 511-character limit, and the project keeps the text as the box
  // holds it.
  options.publicFiles = FromQt(publicFilesEdit_->text());
  options.embedBudget = settings.options.embedBudget;
  // The dependent views: the asset controls, the project-only fields and the planned-format line.
  ShowAssets();
  ShowProjectOnlyOptions();
  ShowFormat();
}

// Shows the two values kept only in the project: an iteration count of 0 shows an empty box, whose
// placeholder names the default, and the box is editable only with strong pages. Old notes are
// cleared, since they spoke of the previous value.
void COptionsPage::ShowProjectOnlyOptions() {
  const LockOptions& options = project().options;
  iterationsEdit_->setText(options.strongIterations == 0 ? QString() : QString::number(options.strongIterations));
  iterationsEdit_->setEnabled(options.strongFormat);
  iterationsNote_->clear();
  backupFolderEdit_->setText(PathToQt(options.backupFolder));
  backupFolderNote_->clear();
}

void COptionsPage::ApplyIterations() { TakeIterations(/*finished=*/true); }

// A count is usable when the box is empty (0, the default) or within kMinIterations to
// kMaxIterations. While typing, unusable text is left as it is; when editing ends, it is refused
// with a note and the box goes back to the kept value.
void COptionsPage::TakeIterations(bool finished) {
  std::uint32_t& kept = project().options.strongIterations;
  const QString text = iterationsEdit_->text().trimmed();
  bool number = true;
  // An empty box counts as 0; toULongLong clears number on text it cannot read.
  const qulonglong given = text.isEmpty() ? 0 : text.toULongLong(&number);
  const bool usable = number && (given == 0 || (given >= strong::kMinIterations && given <= strong::kMaxIterations));
  if (!finished) {
    // While typing, a usable count is taken at once (a save or a lock may
    // come before the box loses focus); the rest waits for the end.
    if (!usable) return;
    iterationsNote_->clear();
    // The cast is exact: the nine-digit validator keeps given below the 32-bit limit.
    if (static_cast<std::uint32_t>(given) != kept) {
      kept = static_cast<std::uint32_t>(given);
      emit ProjectEdited();
    }
    return;
  }
  if (!usable) {
    const QString keeps = kept == 0 ? QString("the default, %1").arg(strong::kDefaultIterations) : QString::number(kept);
    iterationsNote_->setText(QString("%1 iterations cannot be used: strong pages take from %2 to %3 (a page asking "
                                     "for fewer is refused as changed). Lock keeps %4.")
                                 .arg(text)
                                 .arg(strong::kMinIterations)
                                 .arg(strong::kMaxIterations)
                                 .arg(keeps));
    iterationsEdit_->setText(kept == 0 ? QString() : QString::number(kept));
    return;
  }
  iterationsNote_->clear();
  // Shown back normalised: "007" becomes "7", and "0" or "00" becomes an empty box.
  iterationsEdit_->setText(given == 0 ? QString() : QString::number(given));
  // An equal value emits nothing, so leaving an unchanged box does not mark the project modified.
  if (static_cast<std::uint32_t>(given) == kept) return;
  kept = static_cast<std::uint32_t>(given);
  // Kept in the project file only: option.ini has no place for it.
  if (!loadingOptions) emit ProjectEdited();
}

void COptionsPage::ApplyBackupFolder() { TakeBackupFolder(/*finished=*/true); }

// Same two steps as TakeIterations: a usable path is taken while typing, an unusable one is
// refused only when editing ends. Usable means empty (backups beside each file) or absolute.
void COptionsPage::TakeBackupFolder(bool finished) {
  std::string& kept = project().options.backupFolder;
  QString text = backupFolderEdit_->text().trimmed();
  while (text.size() > 1 && text.endsWith('/')) text.chop(1);
  // A relative text such as "bak" is unusable.
  const bool usable = text.isEmpty() || QDir::isAbsolutePath(text);
  if (!finished) {
    if (!usable) return;
    // The note appears only while a folder is set.
    backupFolderNote_->setText(text.isEmpty() ? QString() : QString(kBackupFolderNote));
    if (PathFromQt(text) != kept) {
      kept = PathFromQt(text);
      emit ProjectEdited();
    }
    return;
  }
  if (!usable) {
    backupFolderNote_->setText(QString("\"%1\" is not a whole path (from /): the backups stay %2.")
                                   .arg(text, kept.empty() ? QString("beside each file")
                                                           : "in \"" + PathToQt(kept) + "\""));
    backupFolderEdit_->setText(PathToQt(kept));
    return;
  }
  backupFolderNote_->setText(text.isEmpty() ? QString() : QString(kBackupFolderNote));
  backupFolderEdit_->setText(text);
  if (PathFromQt(text) == kept) return;
  kept = PathFromQt(text);
  if (!loadingOptions) emit ProjectEdited();
}

// A cancelled dialog returns an empty path and changes nothing; a chosen folder goes through the
// same check as a typed one.
void COptionsPage::BrowseBackupFolder() {
  const QString chosen = FileDialogs::Folder(this, "Backup folder", backupFolderEdit_->text());
  if (chosen.isEmpty()) return;
  backupFolderEdit_->setText(chosen);
  ApplyBackupFolder();
}

// Unlike LoadSettingsIntoPage it sets the list from sessionCookies, so the list always shows a
// selection here. The check boxes are wired to clicked, which setChecked does not emit; the two
// setText calls do fire their handlers, but the raised flag stops WriteOptionKeys from writing or
// emitting.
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
  assetsCheck_->setChecked(options.protectAssets);
  publicFilesEdit_->setText(ToQt(options.publicFiles));
  ShowAssets();
  ShowProjectOnlyOptions();
  ShowFormat();
}

void COptionsPage::ShowAssets() {
  const LockOptions& options = project().options;
  {
    // Guarded so that valueChanged does not write the rounded value back: a budget of 1536 bytes
    // shows as 1 KB, and without the guard OnEmbedLimitChanged would store 1024. Budgets above 1
    // GiB show as kMostEmbedKiB.
    LoadingOptions loading(loadingOptions);
    embedLimitBox_->setValue(static_cast<int>(std::min<std::uint64_t>(options.embedBudget / 1024, kMostEmbedKiB)));
  }
  embedLimitBox_->setEnabled(options.protectAssets);
  // With compatible pages the box can only be cleared, never checked: the
  // assets open only through a login on a strong page.
  assetsCheck_->setEnabled(options.strongFormat || options.protectAssets);
  publicFilesEdit_->setEnabled(options.protectAssets);
  QString note =
      "The site is each folder that holds a page, with its sub-folders: every other file there (images, styles, "
      "scripts, downloads) is encrypted and "
      "opens only after a login on one of its pages. robots.txt, favicon.ico, .well-known/ and the files the "
      "patterns name stay public. The names, sizes and folder layout of all files stay visible.";
  // With compatible pages the note adds what to do next, worded by whether the box is checked.
  if (!options.strongFormat) {
    note += options.protectAssets
                ? QString(" Lock refuses this with compatible pages: check \"Strong protection\" above, or clear "
                          "this box.")
                : QString(" It needs strong pages: check \"Strong protection\" above first.");
  }
  assetsNote_->setText(note);
}

// A check with compatible pages is undone before the options change, and nothing is written;
// clearing the box is always taken.
void COptionsPage::OnAssetsClicked() {
  LockOptions& options = project().options;
  if (assetsCheck_->isChecked() && !options.strongFormat) {
    // Not taken: Lock would refuse it.
    assetsCheck_->setChecked(false);
    ShowAssets();
    return;
  }
  options.protectAssets = assetsCheck_->isChecked();
  ShowAssets();
  WriteOptionKeys();
}

void COptionsPage::OnEmbedLimitChanged() {
  // The box shows what the options hold while the page fills it.
  if (loadingOptions) return;
  // KB times 1024 gives bytes; a budget that is no multiple of 1024 is rounded down only when the
  // user changes the box.
  project().options.embedBudget = static_cast<std::uint64_t>(embedLimitBox_->value()) * 1024;
  WriteOptionKeys();
}

void COptionsPage::OnPublicFilesChanged() {
  project().options.publicFiles = FromQt(publicFilesEdit_->text());
  WriteOptionKeys();
}

// Asks which format Lock would write for the project as it stands, which can differ from the
// strong check box: when the template rules out strong pages, the line names that template.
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

// index is the row the user picked; picking the row already shown does nothing, so the warning
// appears only on a real change. Each change warns about how the chosen type behaves before
// storing it.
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
  // The URL is stored even when redirect is off, so checking it again keeps the text.
  options.redirectUrl = RedirectUrlOf(redirectUrlEdit_->text());
  WriteOptionKeys();
}

void COptionsPage::OnRedirectUrlChanged() {
  project().options.redirectUrl = RedirectUrlOf(redirectUrlEdit_->text());
  WriteOptionKeys();
}

void COptionsPage::OnStrongClicked() {
  project().options.strongFormat = strongCheck_->isChecked();
  iterationsEdit_->setEnabled(project().options.strongFormat);
  ShowAssets();
  ShowFormat();
  WriteOptionKeys();
}

// Every option handler ends here; during loading it does nothing, and a failed write goes to
// ReportSettingsWrite.
void COptionsPage::WriteOptionKeys() {
  if (loadingOptions) return;
  emit ProjectEdited();
  // The URL key takes the whole text of the box, however long.
  ReportSettingsWrite(
      SaveOptionKeys(context_.environment.settingsPath, project().options, FromQt(redirectUrlEdit_->text())).ok());
}

// Warns at most once for the page's lifetime; later failures stay silent while the options still
// apply to the session.
void COptionsPage::ReportSettingsWrite(bool written) {
  if (written || settingsFailureSaid_) return;
  settingsFailureSaid_ = true;
  MessageBox::Warning(this, "The options apply to this session, but they cannot be kept for the next start: "
                            "the settings file \"" +
                                PathToQt(context_.environment.settingsPath) + "\" cannot be written.");
}

// The dialog gets the project's options, the password mode, the environment's paths and the
// settings path. On Accept the format line is refreshed, the project is marked edited and the
// dialog's own settings write is reported; on any other result nothing here changes.
void COptionsPage::OpenTemplateDialog() {
  CTemplateDlg dialog(project().options, project().singlePasswordMode, context_.environment.Paths(),
                      context_.environment.settingsPath, this);
  if (dialog.exec() != QDialog::Accepted) return;
  ShowFormat();
  emit ProjectEdited();
  ReportSettingsWrite(dialog.SettingsSaved());
}

}  // namespace quorvel::ui

// The Options page: how the protected pages behave (protection type,
// double-byte support, backups, redirect on a wrong password, the page
// format with a line saying which one Lock writes) and, through
// the Template dialog, which page templates they are built from. The page
// reads option.ini once when it is made; every change the user makes goes
// into the project at once and into option.ini, so the next start shows the
// same options.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "ui/wizard_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quorvel::ui {

class COptionsPage : public CWizardPage {
  Q_OBJECT

 public:
  COptionsPage(WizardContext& context, QWidget* parent = nullptr);

  // Shows the loaded project's options without writing option.ini.
  void ProjectLoaded() override;

  // Opens the Template dialog.
  void OpenTemplateDialog();

  QComboBox* protectionTypeList() const { return protectionTypeList_; }
  QCheckBox* doubleByteCheck() const { return doubleByteCheck_; }
  QCheckBox* backupCheck() const { return backupCheck_; }
  QCheckBox* redirectCheck() const { return redirectCheck_; }
  QLineEdit* redirectUrlEdit() const { return redirectUrlEdit_; }
  QCheckBox* strongCheck() const { return strongCheck_; }
  // The line under the strong check box: the format a lock run would
  // write now, and what compatible pages do not protect.
  QLabel* formatLine() const { return formatLine_; }
  QPushButton* templateButton() const { return templateButton_; }
  // The strong format's key derivation iterations (empty: the default),
  // and what the page said of the last count it refused.
  QLineEdit* iterationsEdit() const { return iterationsEdit_; }
  QLabel* iterationsNote() const { return iterationsNote_; }
  // The folder outside the site that keeps the backups (empty: beside each
  // file), its Browse button, and what the page said of a folder refused.
  QLineEdit* backupFolderEdit() const { return backupFolderEdit_; }
  QPushButton* backupFolderButton() const { return backupFolderButton_; }
  QLabel* backupFolderNote() const { return backupFolderNote_; }
  // Whether the site's other files are protected too, the patterns of
  // files kept public, and the note of what that protects and what not.
  QCheckBox* assetsCheck() const { return assetsCheck_; }
  QLineEdit* publicFilesEdit() const { return publicFilesEdit_; }
  QLabel* assetsNote() const { return assetsNote_; }
  // How much each page may grow by from the assets embedded in it for
  // opening from files, in KB (1024 bytes).
  QSpinBox* embedLimitBox() const { return embedLimitBox_; }

  // Take the box's text into the project, or refuse it, saying why; the
  // box then shows what the project holds. Run when a box loses focus or
  // Enter is pressed in it; a usable text is taken while it is typed.
  void ApplyIterations();
  void ApplyBackupFolder();
  void BrowseBackupFolder();

  // The values of option.ini that could not be used as written, one
  // sentence each, as the page read them when it was made (a flag that is
  // not a number keeps its default).
  const std::vector<std::string>& settingsProblems() const { return settingsProblems_; }

 private:
  void LoadSettingsIntoPage();
  void OnProtectionTypeChosen(int index);
  void OnDoubleByteClicked();
  void OnBackupClicked();
  void OnRedirectClicked();
  void OnRedirectUrlChanged();
  void OnStrongClicked();
  void OnAssetsClicked();
  void OnPublicFilesChanged();
  void OnEmbedLimitChanged();
  // Enables the asset controls as the page format allows and says in the
  // note what they do, and why Lock refuses them with compatible pages.
  void ShowAssets();
  // Puts the format a lock run would write now into the format line.
  void ShowFormat();
  void showEvent(QShowEvent* event) override;
  void WriteOptionKeys();
  // Take what the box holds into the project when a lock could use it;
  // `finished` (focus left, Enter) refuses the rest, saying why, and puts
  // back what the project keeps.
  void TakeIterations(bool finished);
  void TakeBackupFolder(bool finished);
  // Shows the project's iterations and backup folder in their boxes.
  void ShowProjectOnlyOptions();
  // Says once per run of the window that option.ini cannot be written.
  void ReportSettingsWrite(bool written);

  QComboBox* protectionTypeList_;
  QCheckBox* doubleByteCheck_;
  QCheckBox* backupCheck_;
  QCheckBox* redirectCheck_;
  QLineEdit* redirectUrlEdit_;
  QCheckBox* strongCheck_;
  QLabel* formatLine_;
  QPushButton* templateButton_;
  QLineEdit* iterationsEdit_;
  QLabel* iterationsNote_;
  QLineEdit* backupFolderEdit_;
  QPushButton* backupFolderButton_;
  QLabel* backupFolderNote_;
  QCheckBox* assetsCheck_;
  QLineEdit* publicFilesEdit_;
  QLabel* assetsNote_;
  QSpinBox* embedLimitBox_;

  // True while the page itself puts values into its controls: nothing is
  // written to option.ini then.
  bool loadingOptions = false;
  int shownProtectionType_ = 0;
  bool settingsFailureSaid_ = false;
  std::vector<std::string> settingsProblems_;
};

}  // namespace quorvel::ui

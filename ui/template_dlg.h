// The "Template" dialog: picks the page template for multi-user pages and
// the one for single-password pages from the two template folders. OK
// stores both choices in the options and in the settings file; Cancel
// changes nothing.
#pragma once

#include <QDialog>
#include <string>

#include "engine/project_data.h"
#include "platform/tool_paths.h"

class QRadioButton;
class QTreeWidget;

namespace quorvel::ui {

class CTemplateDlg : public QDialog {
  Q_OBJECT

 public:
  // `options` receives the two names on OK. `paths` names the template
  // folders: the user's own are listed before the program's, each with its
  // "singlepassword/" sub-folder for the single-password templates.
  CTemplateDlg(LockOptions& options, bool singlePasswordMode, platform::ToolPaths paths, std::string settingsPath,
               QWidget* parent = nullptr);

  std::string multiUserChoice;
  std::string singleUserChoice;
  int templateMode = 0;  // 0 multi-user folder, 1 single-password folder

  // Whether OK managed to write the names to the settings file.
  bool SettingsSaved() const { return settingsSaved_; }

  QTreeWidget* templateList() const { return templateList_; }

  void accept() override;

 private:
  void ShowFolder(int mode);
  void SelectRowFor(const std::string& choice);
  void OnSelectionChanged();
  void OpenSelectedTemplate();

  LockOptions& options_;
  platform::ToolPaths paths_;
  std::string settingsPath_;
  bool settingsSaved_ = false;

  QRadioButton* multiUserRadio_;
  QRadioButton* singleUserRadio_;
  QTreeWidget* templateList_;
};

}  // namespace quorvel::ui

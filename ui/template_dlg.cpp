/*
 * Shows one of two template folders in a single-selection list, switched by two radio buttons, and
 * keeps a chosen name for each folder in multiUserChoice and singleUserChoice. ShowFolder refills
 * the list with its signals blocked, then SelectRowFor picks the row whose name starts with the
 * remembered choice, ignoring case, and OnSelectionChanged writes the selected name into the
 * choice of the mode shown. A double-click opens the row's path. Only accept writes anything out:
 * both names go to the settings file and into the options, so Cancel leaves both as they were.
 */
#include "ui/template_dlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "persist/settings.h"
#include "persist/template_catalogue.h"
#include "ui/link_label.h"
#include "ui/list_views.h"
#include "ui/text_convert.h"

namespace quorvel::ui {
namespace {

// The tree's columns: the template's name in 0, its full path in 1.
enum Column { kName = 0, kPath = 1 };

bool StartsWithNoCase(const QString& text, const QString& prefix) {
  return text.startsWith(prefix, Qt::CaseInsensitive);
}

}  // namespace

// The mode comes from singlePasswordMode, and both choices start from the names already in the
// options.
CTemplateDlg::CTemplateDlg(LockOptions& options, bool singlePasswordMode, platform::ToolPaths paths,
                           std::string settingsPath, QWidget* parent)
    : QDialog(parent),
      multiUserChoice(options.templateName),
      singleUserChoice(options.singleTemplateName),
      templateMode(singlePasswordMode ? 1 : 0),
      options_(options),
      paths_(std::move(paths)),
      settingsPath_(std::move(settingsPath)) {
  setObjectName("templateDlg");
  setWindowTitle("Template");

  multiUserRadio_ = new QRadioButton("&Multiple user", this);
  multiUserRadio_->setObjectName("multiUserRadio");
  singleUserRadio_ = new QRadioButton("&Single user", this);
  singleUserRadio_->setObjectName("singleUserRadio");
  // The group keeps the two radios exclusive and numbers them with the same 0 and 1 as
  // templateMode.
  auto* group = new QButtonGroup(this);
  group->addButton(multiUserRadio_, 0);
  group->addButton(singleUserRadio_, 1);

  templateList_ = new QTreeWidget(this);
  templateList_->setAccessibleName("Templates");
  templateList_->setObjectName("templateList");
  templateList_->setHeaderLabels({"Name", "Path"});
  templateList_->setRootIsDecorated(false);
  templateList_->setUniformRowHeights(true);
  templateList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  templateList_->setSelectionMode(QAbstractItemView::SingleSelection);
  templateList_->setAllColumnsShowFocus(true);
  templateList_->header()->setStretchLastSection(true);
  templateList_->header()->setSectionsMovable(false);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("buttonBox");

  auto* modes = new QHBoxLayout;
  modes->addWidget(multiUserRadio_);
  modes->addWidget(singleUserRadio_);
  modes->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(modes);
  layout->addWidget(templateList_, 1);
  layout->addWidget(buttons);

  (templateMode == 1 ? singleUserRadio_ : multiUserRadio_)->setChecked(true);
  // Fills the list for the starting mode and selects the row for its choice.
  ShowFolder(templateMode);

  connect(buttons, &QDialogButtonBox::accepted, this, &CTemplateDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CTemplateDlg::reject);
  // clicked fires only on a user's click, so the setChecked call just above does not run
  // ShowFolder a second time.
  connect(multiUserRadio_, &QRadioButton::clicked, this, [this] {
    ShowFolder(0);
    templateList_->setFocus();
  });
  connect(singleUserRadio_, &QRadioButton::clicked, this, [this] {
    ShowFolder(1);
    templateList_->setFocus();
  });
  connect(templateList_, &QTreeWidget::itemSelectionChanged, this, &CTemplateDlg::OnSelectionChanged);
  connect(templateList_, &QTreeWidget::itemDoubleClicked, this, &CTemplateDlg::OpenSelectedTemplate);

  // At least 72 average characters wide and 18 lines high, and never smaller than the size hint.
  const int unit = fontMetrics().averageCharWidth();
  resize(std::max(sizeHint().width(), unit * 72), std::max(sizeHint().height(), fontMetrics().height() * 18));
}

// templateMode is set first, so OnSelectionChanged, called at the end of SelectRowFor, writes into
// the choice of the folder now shown.
void CTemplateDlg::ShowFolder(int mode) {
  templateMode = mode;
  // Filling the list must not take a row as the choice before the rule
  // below picks one.
  QSignalBlocker blocker(templateList_);
  templateList_->clear();
  for (const TemplateEntry& entry : ListTemplates(mode == 1, paths_)) {
    auto* row = new QTreeWidgetItem(templateList_, {PathToQt(entry.name), PathToQt(entry.path)});
    row->setToolTip(kPath, PathToQt(entry.path));
  }
  AutoSizeColumns(templateList_);
  blocker.unblock();
  SelectRowFor(mode == 1 ? singleUserChoice : multiUserChoice);
}

// Example: with rows "blue" and "Plain", the choice "plain" selects the second row; the choice
// "green" matches no row, so the first row is taken and "blue" becomes the choice.
void CTemplateDlg::SelectRowFor(const std::string& choice) {
  // An empty folder selects nothing and leaves the choice as it was.
  if (templateList_->topLevelItemCount() == 0) return;
  QTreeWidgetItem* chosen = templateList_->topLevelItem(0);
  const QString prefix = PathToQt(choice);
  for (int row = 0; row < templateList_->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = templateList_->topLevelItem(row);
    if (StartsWithNoCase(item->text(kName), prefix)) {
      chosen = item;
      break;
    }
  }
  templateList_->setCurrentItem(chosen);
  chosen->setSelected(true);
  templateList_->scrollToItem(chosen);
  // Taking the row as the choice even when it was selected already.
  OnSelectionChanged();
}

void CTemplateDlg::OnSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = templateList_->selectedItems();
  if (selected.isEmpty()) return;
  const std::string name = PathFromQt(selected.first()->text(kName));
  (templateMode == 1 ? singleUserChoice : multiUserChoice) = name;
}

void CTemplateDlg::OpenSelectedTemplate() {
  const QList<QTreeWidgetItem*> selected = templateList_->selectedItems();
  if (selected.isEmpty()) return;
  // Opens what the Path column holds, not the shown name.
  CLinkLabel::OpenOrReport(this, selected.first()->text(kPath));
}

void CTemplateDlg::accept() {
  // The options get the names even when writing the settings file fails; SettingsSaved then
  // reports false.
  settingsSaved_ = SaveTemplateKeys(settingsPath_, multiUserChoice, singleUserChoice).ok();
  options_.templateName = multiUserChoice;
  options_.singleTemplateName = singleUserChoice;
  QDialog::accept();
}

}  // namespace quorvel::ui

#include "ui/options_page.h"

namespace quorvel::ui {

COptionsPage::COptionsPage(WizardContext& context, QWidget* parent) : CWizardPage(context, parent) {
  setObjectName("optionsPage");
}

}  // namespace quorvel::ui

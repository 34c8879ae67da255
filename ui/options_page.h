// The Options page: how the protected pages behave. For now an empty page;
// the options come with a loaded project.
#pragma once

#include "ui/wizard_page.h"

namespace quorvel::ui {

class COptionsPage : public CWizardPage {
  Q_OBJECT

 public:
  COptionsPage(WizardContext& context, QWidget* parent = nullptr);
};

}  // namespace quorvel::ui

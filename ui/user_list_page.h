// The User/Password page: who may open the protected pages. For now an
// empty page; the accounts come with a loaded project.
#pragma once

#include "ui/wizard_page.h"

namespace quorvel::ui {

class CUserListPage : public CWizardPage {
  Q_OBJECT

 public:
  CUserListPage(WizardContext& context, QWidget* parent = nullptr);
};

}  // namespace quorvel::ui

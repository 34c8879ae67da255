#include "ui/user_list_page.h"

namespace quorvel::ui {

CUserListPage::CUserListPage(WizardContext& context, QWidget* parent) : CWizardPage(context, parent) {
  setObjectName("userListPage");
}

}  // namespace quorvel::ui

#include "ui/wizard_page.h"

namespace quorvel::ui {

CWizardPage::CWizardPage(WizardContext& context, QWidget* parent) : QWidget(parent), context_(context) {}

void CWizardPage::SetRunInProgress(bool running) { setEnabled(!running); }

}  // namespace quorvel::ui

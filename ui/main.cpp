// quorvel: the desktop wizard. The window is the one top-level window; the
// process ends when it closes.
#include <QApplication>
#include <cstdio>

#include "ui/icons.h"
#include "ui/main_wizard_dlg.h"
#include "ui/ui_environment.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvel");
  QApplication::setApplicationVersion(QUORVEL_VERSION);
  QApplication::setDesktopFileName("quorvel");
  quorvel::ui::InitIconResources();
  QApplication::setWindowIcon(quorvel::ui::icons::Application());

  quorvel::ui::UiEnvironment environment = quorvel::ui::UiEnvironment::Default();
  std::string error;
  if (!quorvel::ui::ParseEnvironmentArguments(QApplication::arguments(), environment, error)) {
    std::fprintf(stderr, "quorvel: %s\n", error.c_str());
    return 2;
  }

  quorvel::ui::CMainWizardDlg window(environment);
  window.show();
  return QApplication::exec();
}

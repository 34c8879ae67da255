// quorvel: the desktop wizard. The window is the one top-level window; the
// process ends when it closes. `quorvel FILE.qvp` (a project opened from the
// desktop) starts with that project loaded.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "ui/icons.h"
#include "ui/main_wizard_dlg.h"
#include "ui/ui_environment.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvel");
  QApplication::setApplicationVersion(QUORVEL_VERSION);
  // The desktop entry's name, so that desktops match the window to it.
  QApplication::setDesktopFileName("org.example.quorvel.Quorvel");
  quorvel::ui::InitIconResources();
  QApplication::setWindowIcon(quorvel::ui::icons::Application());

  quorvel::ui::UiEnvironment environment = quorvel::ui::UiEnvironment::Default();
  QString projectFile;
  std::string error;
  if (!quorvel::ui::ParseEnvironmentArguments(QApplication::arguments(), environment, projectFile, error)) {
    std::fprintf(stderr, "quorvel: %s\n", error.c_str());
    return 2;
  }

  quorvel::ui::CMainWizardDlg window(environment);
  window.show();
  // Once the window is on screen, so that a failed load's message has it as
  // its owner.
  if (!projectFile.isEmpty()) QTimer::singleShot(0, &window, [&window, projectFile] { window.LoadProjectFile(projectFile); });
  return QApplication::exec();
}

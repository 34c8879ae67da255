// quorvel: the desktop wizard. The window is the one top-level window; the
// process ends when it closes. `quorvel FILE.qvp` (a project opened from the
// desktop) starts with that project loaded; `quorvel --help` and
// `quorvel --version` print instead of starting it.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <string>

#include "ui/icons.h"
#include "ui/main_wizard_dlg.h"
#include "ui/ui_environment.h"

namespace {

// What --help or --version asks for, on standard output.
int PrintRequestedText(quorvel::ui::StartRequest request, const quorvel::ui::UiEnvironment& environment) {
  const std::string text = request == quorvel::ui::StartRequest::kHelp
                               ? std::string(quorvel::ui::kWindowUsageText)
                               : quorvel::ui::WindowVersionText(QUORVEL_VERSION, environment);
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are answered before the window system starts, so
  // that they work without a display.
  {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (quorvel::ui::AsksForText(arguments)) {
      quorvel::ui::UiEnvironment environment = quorvel::ui::UiEnvironment::Default();
      QString projectFile;
      std::string error;
      quorvel::ui::StartRequest request = quorvel::ui::StartRequest::kWindow;
      if (!quorvel::ui::ParseEnvironmentArguments(arguments, environment, projectFile, error, &request)) {
        std::fprintf(stderr, "quorvel: %s\nTry 'quorvel --help' for more information.\n", error.c_str());
        return 2;
      }
      // ("--settings --help" names a settings file and starts the window.)
      if (request != quorvel::ui::StartRequest::kWindow) return PrintRequestedText(request, environment);
    }
  }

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
    std::fprintf(stderr, "quorvel: %s\nTry 'quorvel --help' for more information.\n", error.c_str());
    return 2;
  }

  quorvel::ui::CMainWizardDlg window(environment);
  window.show();
  // Once the window is on screen, so that a failed load's message has it as
  // its owner.
  if (!projectFile.isEmpty()) QTimer::singleShot(0, &window, [&window, projectFile] { window.LoadProjectFile(projectFile); });
  return QApplication::exec();
}

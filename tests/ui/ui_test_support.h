// Helpers for the window's tests: a temporary application folder with its
// own option.ini and page templates, a window started against it, and the
// set-up that keeps every test from blocking on a real dialog or starting a
// real browser.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "ui/main_wizard_dlg.h"
#include "ui/ui_environment.h"

namespace quorvel::ui::testing {

// Message boxes and file dialogs answer from queues and record what they
// were asked; links are recorded in OpenedLinks() instead of being opened.
// Call from each test class's initTestCase().
void InitUiTests();
QStringList& OpenedLinks();

// A fresh application folder: option.ini with `settings` (none when empty)
// and the minimal test templates in templates/ and templates/singlepassword/.
class TestAppFolder {
 public:
  explicit TestAppFolder(const std::string& settings = "");

  const UiEnvironment& environment() const { return environment_; }
  // A path inside the folder's scratch area "work/".
  std::string Work(const std::string& name) const;
  std::string SettingsText() const;

 private:
  QTemporaryDir dir_;
  UiEnvironment environment_;
};

std::unique_ptr<CMainWizardDlg> StartWindow(const TestAppFolder& folder, RunFunctions runs = {});

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace quorvel::ui::testing

namespace quorvel::ui::testing {

// Runs `act` on the next modal dialog of type D once it is shown (the code
// under test is then blocked in its exec()). Fails the wait when none shows.
template <typename D, typename F>
void WhenModalShown(F act);

}  // namespace quorvel::ui::testing

#include "tests/ui/ui_test_support_impl.h"

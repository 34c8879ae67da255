/*
 * Sets up what the window tests share. InitUiTests puts message boxes and file dialogs into test
 * mode and sends link clicks to OpenedLinks instead of a browser. TestAppFolder builds a temporary
 * application folder holding optional settings text, the fixture templates and a work/ scratch
 * area. StartWindow shows a window built on that folder's environment. The file helpers write,
 * read and check paths for the tests.
 */
#include "tests/ui/ui_test_support.h"

#include <QDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "ui/file_dialogs.h"
#include "ui/icons.h"
#include "ui/link_label.h"
#include "ui/message_box.h"

namespace quorvel::ui::testing {

// A function-local static: created on first use, kept for the whole test run and never cleared
// here.
QStringList& OpenedLinks() {
  static QStringList links;
  return links;
}

void InitUiTests() {
  InitIconResources();
  MessageBox::SetTestMode(true);
  FileDialogs::SetTestMode(true);
  // Records local files as paths and other links as URL text, and reports the open as successful.
  CLinkLabel::SetOpener([](const QUrl& url) {
    OpenedLinks().append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    return true;
  });
}

TestAppFolder::TestAppFolder(const std::string& settings) {
  // The test program stops at once if no temporary folder can be made; the folder is removed when
  // the object is destroyed.
  if (!dir_.isValid()) qFatal("cannot create a temporary application folder");
  environment_ = UiEnvironment::ForApplicationFolder(dir_.path().toStdString());
  // The help pages are the build's own, beside the test programs.
  environment_.helpFolder = UiEnvironment::Default().helpFolder;
  // With empty `settings` no option.ini is written, so SettingsText() returns "".
  if (!settings.empty()) WriteFile(environment_.settingsPath, settings);
  const std::filesystem::path fixtures = std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/templates";
  std::filesystem::copy(fixtures, environment_.templatesFolder, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(Work(""));
}

std::string TestAppFolder::Work(const std::string& name) const {
  // "work/" is appended directly, so `applicationFolder` must end in a separator.
  return environment_.applicationFolder + "work/" + name;
}

std::string TestAppFolder::SettingsText() const {
  // A missing file reads as "", the same as an empty one.
  return Exists(environment_.settingsPath) ? ReadFile(environment_.settingsPath) : std::string();
}

std::unique_ptr<CMainWizardDlg> StartWindow(const TestAppFolder& folder, RunFunctions runs) {
  auto window = std::make_unique<CMainWizardDlg>(folder.environment(), std::move(runs));
  window->show();
  window->activateWindow();
  // Active, so that its shortcuts (Ctrl+O, Ctrl+S, F1) reach it.
  if (!QTest::qWaitForWindowActive(window.get())) qWarning("the window did not become active");
  return window;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Parent folders are created first; trunc replaces any earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after writing, so a failed open or a failed write both stop the test program.
  if (!out) qFatal("cannot write %s", path.c_str());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A file that cannot be opened gives an empty string.
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace quorvel::ui::testing

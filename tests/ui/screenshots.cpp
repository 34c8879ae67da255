// `make screenshots`: starts the wizard with a small example session and
// saves a PNG of every page, dialog and message box into the folder given
// on the command line, so that a person can look at them. Runs against a
// temporary application folder, never the build's own option.ini.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>
#include <utility>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/about_dlg.h"
#include "ui/file_dialogs.h"
#include "ui/file_list_model.h"
#include "ui/help_window.h"
#include "ui/icons.h"
#include "ui/list_views.h"
#include "ui/lock_page.h"
#include "ui/message_box.h"
#include "ui/page_tab_ctrl.h"
#include "ui/progress_dlg.h"
#include "ui/select_files_page.h"
#include "ui/select_folder_dlg.h"
#include "ui/options_page.h"
#include "ui/random_users_dlg.h"
#include "ui/recover_dlg.h"
#include "ui/share_links_dlg.h"
#include "engine/strong_format.h"
#include "ui/template_dlg.h"
#include "ui/user_account_dlg.h"
#include "ui/user_list_model.h"
#include "ui/user_list_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTreeView>

using namespace quorvel;
using namespace quorvel::ui;
using namespace quorvel::ui::testing;

namespace {

// Set once in main from the command-line argument; Save puts every PNG under it as name.png.
QString outputFolder;
// Counts images that could not be written; later pictures are still taken, and main returns 1 if
// this is above zero.
int failures = 0;

// Runs the event loop five times so that posted show, resize and layout events have landed, then
// repaints the widget at once before the caller grabs it; a null widget only skips the repaint.
void Settle(QWidget* widget) {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents();
  }
  if (widget) widget->repaint();
  QApplication::processEvents();
}

// Settles the widget, grabs it and writes it as a PNG, printing the path on stdout on success or
// reporting on stderr and counting a failure; unlike Settle, the widget must not be null, since
// grab is called on it directly.
void Save(QWidget* widget, const QString& name) {
  Settle(widget);
  const QString path = outputFolder + "/" + name + ".png";
  if (!widget->grab().save(path)) {
    std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    ++failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvel");
  // Wrong usage exits with 2, kept apart from 1, which means some picture could not be written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  outputFolder = QString::fromLocal8Bit(argv[1]);
  // mkpath also makes missing parent folders; its result is not checked, so an unwritable folder
  // shows up as a failure at each Save.
  QDir().mkpath(outputFolder);
  InitIconResources();
  QApplication::setWindowIcon(icons::Application());
  // Switched on before any page can raise a file dialog; the import near the end relies on the
  // answer queued with SetNextAnswer.
  FileDialogs::SetTestMode(true);

  TestAppFolder folder;
  for (const char* name : {"site/index.html", "site/about.htm", "site/products/catalogue.htm",
                           "site/products/price-list-with-a-long-name.html", "site/news/2024/spring.htm"})
    WriteFile(folder.Work(name), std::string(2500, 'x'));

  CMainWizardDlg window(folder.environment());
  window.show();
  window.selectFilesPage()->AddFolderPages(QString::fromStdString(folder.Work("site")), true);
  // Every listed page is copied into lockedFiles, so the five pages take rows 0 to 4 on the Lock
  // page and the two files appended below become rows 5 and 6.
  for (const FileItem& file : window.project().files) window.project().lockedFiles.push_back(file);
  // The site's other files, after the pages.
  for (const char* name : {"site/style.css", "site/img/logo.png"}) {
    WriteFile(folder.Work(name), std::string(4000, 'x'));
    window.project().lockedFiles.push_back(MakeFileItem(folder.Work(name)));
  }
  // Must match where style.css and logo.png sit in lockedFiles: after the five pages, so rows 5
  // and 6.
  const std::vector<int> assetRows = {5, 6};
  CLockPage* lockPage = window.lockPage();
  lockPage->resultModel()->Reload();
  lockPage->resultModel()->MarkAssets(assetRows);
  // Each pair is a row of the Lock page's result list and the text shown for it; row 3 carries a
  // failure with its reason.
  const std::vector<std::pair<int, QString>> outcomes = {
      {0, "locked"}, {1, "locked"}, {2, "skipped"}, {3, "failed: the file is read-only"}, {4, "locked"},
      {5, "locked"}, {6, "locked"}};
  lockPage->resultModel()->SetResults(outcomes);

  // Accounts as a person might have typed them, one with a password no
  // lock run can take; options as a site with session logins sets them.
  CUserListPage* userPage = window.userListPage();
  userPage->userModel()->Append({{"alice", "s3cret", "alice@example.org", "Editor"},
                                 {"bob", "hunter2", "bob@example.org", ""},
                                 {"carol", std::string(140, 'c'), "", "Password far too long"},
                                 {"dave.smith", "correct horse battery staple", "dave@example.org", "Intern, summer"}});
  // Fitted after the four accounts are in, so the widths follow their text.
  AutoSizeColumns(userPage->userList());
  COptionsPage* optionsPage = window.optionsPage();
  optionsPage->protectionTypeList()->setCurrentIndex(1);
  optionsPage->redirectCheck()->click();
  optionsPage->redirectUrlEdit()->setText("https://example.org/login-failed.html");
  optionsPage->assetsCheck()->click();
  optionsPage->publicFilesEdit()->setText("downloads/ *.pdf");

  const char* pageNames[] = {"1-select-files", "2-user-password", "3-options", "4-lock"};
  // pageNames is indexed by page number, so the four names must stay in tab order.
  for (int page = 0; page < 4; ++page) {
    window.pageTabs()->SelectPage(page);
    // Reload comes first, then MarkAssets and SetResults, in the same order as above; Settle lets
    // the view take the rows before AutoSizeColumns measures them.
    if (page == 3) {
      // Columns fitted as after a run.
      lockPage->resultModel()->Reload();
      lockPage->resultModel()->MarkAssets(assetRows);
      lockPage->resultModel()->SetResults(outcomes);
      Settle(&window);
      AutoSizeColumns(lockPage->resultList());
    }
    Save(&window, pageNames[page]);
  }

  // The foot of the Options page, where the site's other files are chosen.
  window.pageTabs()->SelectPage(2);
  // findChild gives null if no scroll area has that name, and then the page is photographed
  // unscrolled; Settle runs first so the maximum reflects the laid-out page.
  if (auto* scroll = optionsPage->findChild<QScrollArea*>("optionsScroll")) {
    Settle(&window);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  }
  Save(&window, "3-options-assets");

  window.pageTabs()->SelectPage(1);
  userPage->SetSinglePasswordMode(true);
  userPage->singlePasswordEdit()->setText("one password for everybody");
  Save(&window, "2-user-password-single");
  // Lock disabled, its reason under the buttons.
  userPage->singlePasswordEdit()->clear();
  // Both the edit box and the project's single password are cleared, and UpdateCommands is called
  // before the Lock page is shown.
  window.project().singlePassword.clear();
  lockPage->UpdateCommands();
  window.pageTabs()->SelectPage(3);
  Save(&window, "4-lock-nothing-to-lock");
  window.pageTabs()->SelectPage(1);
  userPage->SetSinglePasswordMode(false);
  // The first account is made current so the menu is photographed as for a chosen row.
  userPage->userList()->setCurrentIndex(userPage->userModel()->index(0, 0));
  {
    QMenu* menu = userPage->contextMenu();
    // popup returns at once, unlike exec, so the menu is open while Save grabs it; the point is
    // 40, 40 inside the list's viewport, mapped to screen coordinates.
    menu->popup(userPage->userList()->viewport()->mapToGlobal(QPoint(40, 40)));
    Save(menu, "menu-user-list");
    menu->hide();
  }

  // The dialogs that run modally are photographed while they wait.
  WhenModalShown<CUserAccountDlg>([](CUserAccountDlg* dialog) {
    // Each WhenModalShown callback is set up before the exec it answers; it saves the dialog and
    // rejects it, so exec returns and the next step runs.
    Save(dialog, "dialog-user-account");
    dialog->reject();
  });
  {
    CUserAccountDlg account(&window);
    // The notes hold a line break, so the picture shows more than one line.
    account.SetAccount({"alice", "s3cret", "alice@example.org", "Editor\nSince March"});
    account.exec();
  }
  WhenModalShown<CUserAccountDlg>([](CUserAccountDlg* dialog) {
    dialog->findChild<QCheckBox*>("createRandomUsersCheck")->click();
    Save(dialog, "dialog-user-account-random");
    dialog->reject();
  });
  {
    CUserAccountDlg account(&window);
    account.exec();
  }
  WhenModalShown<CUserAccountDlg>([](CUserAccountDlg* dialog) {
    // 130 characters are typed into the password box before the picture is taken.
    dialog->findChild<QLineEdit*>("passwordEdit")->setText(QString(130, 'x'));
    Save(dialog, "dialog-user-account-long-password");
    dialog->reject();
  });
  {
    CUserAccountDlg account(&window);
    account.exec();
  }
  WhenModalShown<CRandomUsersDlg>([](CRandomUsersDlg* dialog) {
    Save(dialog, "dialog-random-users");
    dialog->reject();
  });
  {
    CRandomUsersDlg random(&window);
    random.exec();
  }
  WhenModalShown<CTemplateDlg>([](CTemplateDlg* dialog) {
    Save(dialog, "dialog-template");
    dialog->reject();
  });
  // Runs the template dialog modally; the callback registered just above photographs and rejects
  // it.
  optionsPage->OpenTemplateDialog();
  // Not cancelled: the busy dialog is only photographed and AddRandomUsers runs to its end; the
  // model is cleared afterwards so the generated accounts do not stay in the list.
  WhenModalShown<QProgressDialog>([](QProgressDialog* dialog) { Save(dialog, "dialog-random-users-busy"); });
  userPage->AddRandomUsers(100000, 10, 20);
  userPage->userModel()->Clear();

  // Share links: two listed, the link of a page made (the example page is
  // not locked, so the dialog says why there is none).
  window.project().shareLinks = {{"review-team", strong::RandomKey()}, {"class-2025", strong::RandomKey()}};
  WhenModalShown<CShareLinksDlg>([](CShareLinksDlg* dialog) {
    dialog->addressEdit()->setText("https://example.org/index.html");
    dialog->MakeLink();
    Save(dialog, "dialog-share-links");
    dialog->reject();
  });
  lockPage->OpenShareLinksDialog();
  window.project().shareLinks.clear();
  // accept is called with the user id set and the dialog is photographed after it; reject then
  // ends the exec started by OpenRecoverDialog.
  WhenModalShown<CRecoverDlg>([](CRecoverDlg* dialog) {
    dialog->userIdEdit()->setText("alice");
    dialog->accept();
    Save(dialog, "dialog-recover");
    dialog->reject();
  });
  lockPage->OpenRecoverDialog();
  // A count refused on the Options page, with a backup folder.
  window.pageTabs()->SelectPage(2);
  optionsPage->iterationsEdit()->setText("5000");
  optionsPage->ApplyIterations();
  optionsPage->backupFolderEdit()->setText("/home/user/site-backups");
  optionsPage->ApplyBackupFolder();
  Save(&window, "3-options-refused-iterations");
  // The backup folder is cleared and applied again, so later steps run without it.
  optionsPage->backupFolderEdit()->clear();
  optionsPage->ApplyBackupFolder();

  // The Lock page's own progress dialog, shown without exec through ShowOverOwner at stage
  // position 2 of the range 1 to 5, and hidden again after its picture.
  CProgressDlg* progress = lockPage->progressDlg();
  progress->SetStage("Locking", "files");
  progress->SetRange(1, 5);
  progress->SetPosition(2);
  progress->ShowOverOwner();
  Save(progress, "dialog-progress");
  progress->hide();

  {
    // Shown without exec; the dialog is destroyed at the end of its block.
    CAboutDlg about(&window);
    about.show();
    Save(&about, "dialog-about");
  }
  {
    CSelectFolderDlg picker(&window);
    picker.folderEdit()->setText(QString::fromStdString(folder.Work("site")));
    picker.show();
    Save(&picker, "dialog-select-folder");
  }
  window.OnShowHelp();
  Save(window.helpWindow(), "window-help");
  window.helpWindow()->close();

  // Every message box: shown, photographed, answered.
  int boxNumber = 0;
  // From here on each message box is passed to this lambda and not shown to a person: it is saved
  // as message-1, message-2 and so on in the order raised, and answered with its default button,
  // or Ok if none.
  MessageBox::SetInspector([&boxNumber](QMessageBox& box) -> MessageBox::Button {
    box.show();
    Save(&box, QString("message-%1").arg(++boxNumber));
    box.hide();
    return box.defaultButton() ? box.standardButton(box.defaultButton()) : MessageBox::Button(QMessageBox::Ok);
  });
  // The boxes as the window shows them: the save question offers Cancel,
  // success carries the information icon.
  MessageBox::Show(&window, MessageBox::Kind::kQuestion, "Do you want to save change to a project file?",
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  MessageBox::Information(&window, "Lock File(s) successfully!");
  MessageBox::Warning(&window, "Template file cannot be opened!");
  MessageBox::Warning(&window, "The project could not be loaded from \"/home/user/site.qvp\".\n\n"
                               "The file is not a Quorvel project file.");
  MessageBox::Warning(&window, "Unable to open hyperlink:\n\nThere is no application associated\n"
                               "with the given filename extension.");
  // The boxes of the User/Password and Options pages, raised by their
  // own commands.
  userPage->userModel()->Append({{"alice", "s3cret", "", ""}, {"bob", "pw", "", "Two\nlines"}});
  userPage->userList()->clearSelection();
  userPage->EditUser();
  userPage->ExportUsers();
  {
    // The count box is emptied and accept called, then set to 0 and accepted again.
    CRandomUsersDlg random(&window);
    random.findChild<QLineEdit*>("userCountEdit")->clear();
    random.accept();
    random.findChild<QLineEdit*>("userCountEdit")->setText("0");
    random.accept();
  }
  // The import is given a path that is never written.
  FileDialogs::SetNextAnswer(QString::fromStdString(folder.Work("no-such-list.txt")));
  userPage->ImportUsers();
  // Emitting activated runs the page's handler as if index 1 and then index 0 had been picked in
  // the list.
  emit optionsPage->protectionTypeList()->activated(1);
  emit optionsPage->protectionTypeList()->activated(0);
  // Removed before return, so no later box reaches the lambda that holds boxNumber by reference.
  MessageBox::SetInspector(nullptr);
  return failures == 0 ? 0 : 1;
}

// The wizard window: Back/Next navigation however the page changes, the
// exit prompt, Escape and Enter, the toolbar and menu, Help and About.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTreeView>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QScopeGuard>
#include <QSet>
#include <cmath>
#include <filesystem>

#include "tests/ui/ui_test_support.h"
#include "ui/about_dlg.h"
#include "ui/file_dialogs.h"
#include "ui/help_window.h"
#include "ui/image_button.h"
#include "ui/link_label.h"
#include "ui/lock_page.h"
#include "ui/options_page.h"
#include "ui/progress_dlg.h"
#include "ui/select_folder_dlg.h"
#include "ui/select_files_page.h"
#include "ui/message_box.h"
#include "ui/page_tab_ctrl.h"
#include "ui/user_list_page.h"
#include "ui/user_list_model.h"
#include "ui/user_account_dlg.h"
#include "ui/random_users_dlg.h"
#include "ui/template_dlg.h"
#include "ui/share_links_dlg.h"
#include "ui/recover_dlg.h"
#include "ui/window_state.h"
#include <QMenu>

using namespace quorvel::ui;
using namespace quorvel::ui::testing;

// Adds the mnemonic of every button, check box and labelled field shown in
// `top` to `taken`; false, with the culprit said, when one has none (a
// labelled field may do without: Tab reaches it) or repeats one taken.
// Icon buttons are told by their tooltips, and a dialog's OK and Cancel
// answer to Enter and Escape.
bool TakeMnemonics(QWidget* top, QStringList& taken) {
  auto take = [&](QWidget* control, const QString& text, bool required) {
    const QString key = QKeySequence::mnemonic(text).toString();
    if (key.isEmpty() && !required) return true;
    if (key.isEmpty()) {
      qWarning("%s \"%s\" has no mnemonic", qPrintable(control->objectName()), qPrintable(text));
      return false;
    }
    if (taken.contains(key, Qt::CaseInsensitive)) {
      qWarning("%s \"%s\" repeats %s", qPrintable(control->objectName()), qPrintable(text), qPrintable(key));
      return false;
    }
    taken << key;
    return true;
  };
  for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(top) || qobject_cast<CImageButton*>(button)) continue;
    if (qobject_cast<QDialogButtonBox*>(button->parentWidget())) continue;
    if (button->objectName().startsWith("qt_")) continue;  // Qt's own parts, such as a field's clear button
    if (!take(button, button->text(), true)) return false;
  }
  for (QLabel* label : top->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(top) || !label->buddy()) continue;
    if (!take(label, label->text(), false)) return false;
  }
  return true;
}

// The first list, field, bar or button among `widgets` that a screen
// reader could not name (empty when all have names); `checked` counts
// those looked at.
QString UnnamedControl(const QList<QWidget*>& widgets, int* checked) {
  for (QWidget* widget : widgets) {
    const bool named = qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                       qobject_cast<QProgressBar*>(widget) || qobject_cast<QComboBox*>(widget) ||
                       qobject_cast<QAbstractButton*>(widget);
    if (!named || widget->objectName().startsWith("qt_")) continue;  // Qt's own parts
    // Parts of another control: a list's header, a combo box's pop-up, a
    // field's clear button.
    bool part = false;
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
      part = part || qobject_cast<QAbstractItemView*>(up) || qobject_cast<QComboBox*>(up) ||
             qobject_cast<QLineEdit*>(up) || qobject_cast<QTabBar*>(up);
    }
    if (part) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const QString name = accessible ? accessible->text(QAccessible::Name).remove('&').trimmed() : QString();
    if (name.isEmpty() || name == "...") return widget->metaObject()->className() + QString(" ") + widget->objectName();
    ++*checked;
  }
  return {};
}

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  QPushButton* Button(CMainWizardDlg& window, const char* name) {
    return window.findChild<QPushButton*>(name);
  }
  QAction* Action(CMainWizardDlg& window, const char* name) { return window.findChild<QAction*>(name); }

 private slots:
  void initTestCase() { InitUiTests(); }
  void init() {
    MessageBox::ClearHistory();
    FileDialogs::ClearRequests();
  }

  void startsOnSelectFilesWithBackDisabled() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    QCOMPARE(window->windowTitle(), QString("Quorvel"));
    QCOMPARE(window->pageTabs()->CurrentPage(), 0);
    QCOMPARE(window->pageTabs()->count(), 4);
    const QStringList titles = {"Select Files", "User/Password", "Options", "Lock"};
    for (int i = 0; i < 4; ++i) QCOMPARE(window->pageTabs()->tabText(i), titles[i]);
    QVERIFY(!Button(*window, "backButton")->isEnabled());
    QVERIFY(Button(*window, "nextButton")->isEnabled());
    QVERIFY(window->selectFilesPage()->isVisible());
    QVERIFY(!window->lockPage()->isVisible());
  }

  void navigation_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("backEnabled");
    QTest::addColumn<bool>("nextEnabled");
    QTest::newRow("next from Select Files") << 0 << "next" << 1 << true << true;
    QTest::newRow("next from Options shows Lock") << 2 << "next" << 3 << true << false;
    QTest::newRow("next on Lock does nothing") << 3 << "next" << 3 << true << false;
    QTest::newRow("back from User/Password") << 1 << "back" << 0 << false << true;
    QTest::newRow("back from Lock") << 3 << "back" << 2 << true << true;
    QTest::newRow("back on Select Files does nothing") << 0 << "back" << 0 << false << true;
    QTest::newRow("click on Lock tab") << 0 << "click 3" << 3 << true << false;
    QTest::newRow("click on Select Files tab") << 3 << "click 0" << 0 << false << true;
    QTest::newRow("click on the tab already shown") << 2 << "click 2" << 2 << true << true;
    QTest::newRow("keyboard to Lock") << 2 << "key right" << 3 << true << false;
    QTest::newRow("keyboard to Select Files") << 1 << "key left" << 0 << false << true;
  }

  void navigation() {
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(int, shown);
    QFETCH(bool, backEnabled);
    QFETCH(bool, nextEnabled);
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CPageTabCtrl* tabs = window->pageTabs();
    tabs->SelectPage(start);
    QCOMPARE(tabs->CurrentPage(), start);

    if (action == "next") {
      // The command itself, as the button is disabled on the last page.
      window->OnNext();
    } else if (action == "back") {
      window->OnBack();
    } else if (action.startsWith("click ")) {
      QTabBar* bar = tabs->tabBar();
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(action.mid(6).toInt()).center());
    } else if (action.startsWith("key ")) {
      QTabBar* bar = tabs->tabBar();
      bar->setFocus();
      QTest::keyClick(bar, action == "key right" ? Qt::Key_Right : Qt::Key_Left);
    }

    QCOMPARE(tabs->CurrentPage(), shown);
    QCOMPARE(Button(*window, "backButton")->isEnabled(), backEnabled);
    QCOMPARE(Button(*window, "nextButton")->isEnabled(), nextEnabled);
    for (int i = 0; i < 4; ++i) QCOMPARE(tabs->Page(i)->isVisible(), i == shown);
  }

  void nextAndBackButtonsWalkThePages() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    QPushButton* next = Button(*window, "nextButton");
    QPushButton* back = Button(*window, "backButton");
    for (int i = 0; i < 3; ++i) QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(window->pageTabs()->CurrentPage(), 3);
    QVERIFY(!next->isEnabled());
    for (int i = 0; i < 3; ++i) QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(window->pageTabs()->CurrentPage(), 0);
    QVERIFY(!back->isEnabled());
  }

  // Space on Next, again and again: when Next is disabled on the last page
  // the focus must not pass on to Exit, where one more Space would quit.
  void spaceOnNextNeverLeavesTheFocusOnExit() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    QPushButton* next = Button(*window, "nextButton");
    QPushButton* exit = Button(*window, "exitButton");
    next->setFocus();
    for (int press = 0; press < 4; ++press) {
      QWidget* focused = QApplication::focusWidget();
      QVERIFY(focused);
      QTest::keyClick(focused, Qt::Key_Space);
      QVERIFY2(QApplication::focusWidget() != exit, qPrintable(QString("after press %1").arg(press + 1)));
    }
    QCOMPARE(window->pageTabs()->CurrentPage(), 2);  // the fourth Space went to Back
    QVERIFY(window->isVisible());
    QVERIFY(MessageBox::History().isEmpty());
  }

  // Every button and check box shown on each page carries a mnemonic, none
  // taken twice with the window's own (menus, Back, Next, Exit) or with a
  // field's label; pressing one acts as a click.
  void everyControlHasItsOwnMnemonic() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    // Rows, so that the list buttons are shown enabled.
    window->selectFilesPage()->AddPaths({QString::fromStdString(folder.Work("a.htm"))});
    QStringList chrome;
    for (QAction* menu : window->menuBar()->actions()) chrome << QKeySequence::mnemonic(menu->text()).toString();
    for (int page = 0; page < 4; ++page) {
      window->pageTabs()->SelectPage(page);
      QStringList taken = chrome;
      QVERIFY(TakeMnemonics(window.get(), taken));
    }
    // Each menu's items, the recent projects' numbers included.
    FileDialogs::SetNextAnswer(QString::fromStdString(folder.Work("one.qvp")));
    QVERIFY(window->SaveProject());
    QCOMPARE(window->recentMenu()->actions().size(), 1);
    for (QAction* menu : window->menuBar()->actions()) {
      QStringList taken;
      for (QAction* item : menu->menu()->actions()) {
        if (item->isSeparator()) continue;
        const QString key = QKeySequence::mnemonic(item->text()).toString();
        QVERIFY2(!key.isEmpty() && !taken.contains(key), qPrintable(item->text()));
        taken << key;
      }
    }
    // Pressed for real: Alt+N pages on, Alt+B back, Alt+L locks nothing
    // without accounts (the button says why it is disabled).
    window->pageTabs()->SelectPage(0);
    QTest::keyClick(window.get(), Qt::Key_N, Qt::AltModifier);
    QTRY_COMPARE(window->pageTabs()->CurrentPage(), 1);
    QTest::keyClick(window.get(), Qt::Key_B, Qt::AltModifier);
    QTRY_COMPARE(window->pageTabs()->CurrentPage(), 0);
    window->pageTabs()->SelectPage(2);
    auto* backup = window->optionsPage()->findChild<QCheckBox*>("backupCheck");
    const bool wasChecked = backup->isChecked();
    QTest::keyClick(window.get(), Qt::Key_K, Qt::AltModifier);
    QTRY_COMPARE(backup->isChecked(), !wasChecked);
  }

  // The same in each dialog the window opens: every button and check box
  // has a mnemonic of its own there, and every control a name.
  void everyDialogControlHasItsOwnMnemonic() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    const std::string page = folder.Work("a.htm");
    WriteFile(page, "<p>a</p>");
    window->selectFilesPage()->AddPaths({QString::fromStdString(page)});
    window->project().users = {{"alice", "s3cret", "", ""}};
    window->lockPage()->UpdateCommands();
    QStringList checked;
    auto check = [&](QDialog* dialog) {
      QStringList taken;
      int named = 0;
      const QString unnamed = UnnamedControl(dialog->findChildren<QWidget*>(), &named);
      if (!unnamed.isEmpty()) qWarning("%s has no name", qPrintable(unnamed));
      if (TakeMnemonics(dialog, taken) && unnamed.isEmpty() && named > 0) checked << dialog->metaObject()->className();
      dialog->reject();
    };
    WhenModalShown<CUserAccountDlg>(check);
    window->userListPage()->AddUser();
    WhenModalShown<CRandomUsersDlg>(check);
    window->userListPage()->findChild<QPushButton*>("randomUsersButton")->click();
    WhenModalShown<CSelectFolderDlg>(check);
    window->selectFilesPage()->AddFolder();
    WhenModalShown<CTemplateDlg>(check);
    window->optionsPage()->OpenTemplateDialog();
    WhenModalShown<CShareLinksDlg>(check);
    window->lockPage()->findChild<QPushButton*>("shareLinksButton")->click();
    WhenModalShown<CRecoverDlg>(check);
    window->lockPage()->findChild<QPushButton*>("recoverButton")->click();
    QCOMPARE(checked, QStringList({"quorvel::ui::CUserAccountDlg", "quorvel::ui::CRandomUsersDlg",
                                   "quorvel::ui::CSelectFolderDlg", "quorvel::ui::CTemplateDlg",
                                   "quorvel::ui::CShareLinksDlg", "quorvel::ui::CRecoverDlg"}));
    // The folder picker's "..." is pressed by its mnemonic.
    CSelectFolderDlg picker(window.get());
    picker.show();
    QVERIFY(QTest::qWaitForWindowActive(&picker));
    QTest::keyClick(&picker, Qt::Key_Period, Qt::AltModifier);
    QTRY_COMPARE(FileDialogs::Requests().size(), 1);
    QVERIFY(FileDialogs::Requests().first().kind == FileDialogs::Kind::kFolder);
  }

  // Whatever button the keyboard is on shows it: its picture with the focus
  // differs from its picture without.
  void everyButtonShowsTheFocus() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    const std::string page = folder.Work("a.htm");
    WriteFile(page, "<p>a</p>");
    window->selectFilesPage()->AddPaths({QString::fromStdString(page)});
    window->userListPage()->userModel()->Append({{"alice", "s3cret", "", ""}});
    window->lockPage()->UpdateCommands();
    QWidget* away = window->findChild<QTabBar*>();
    // The user is on the keyboard: a Tab has moved the focus once.
    away->setFocus();
    QTest::keyClick(away, Qt::Key_Tab);
    QVERIFY(window->testAttribute(Qt::WA_KeyboardFocusChange));
    int checked = 0;
    for (int index = 0; index < 4; ++index) {
      window->pageTabs()->SelectPage(index);
      for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || !button->isEnabled() || !(button->focusPolicy() & Qt::TabFocus)) continue;
        away->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!button->hasFocus());
        const QImage without = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QVERIFY2(button->grab().toImage() != without, qPrintable(button->objectName() + " shows no focus"));
        ++checked;
      }
    }
    QVERIFY(checked > 15);
  }

  // Tab stops only on controls, on every page: never on a bare area that
  // cannot show it has the focus.
  void tabStopsOnControlsOnly() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    const std::string page = folder.Work("a.htm");
    WriteFile(page, "<p>a</p>");
    window->selectFilesPage()->AddPaths({QString::fromStdString(page)});
    for (int index = 0; index < 4; ++index) {
      window->pageTabs()->SelectPage(index);
      window->pageTabs()->tabBar()->setFocus(Qt::TabFocusReason);
      QSet<QWidget*> seen;
      for (int press = 0; press < 40; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        const bool control = qobject_cast<QAbstractButton*>(focused) || qobject_cast<QLineEdit*>(focused) ||
                             qobject_cast<QComboBox*>(focused) || qobject_cast<QAbstractItemView*>(focused) ||
                             qobject_cast<QTabBar*>(focused);
        QVERIFY2(control, qPrintable(QString("page %1: Tab stops on %2 %3")
                                         .arg(index)
                                         .arg(focused->metaObject()->className(), focused->objectName())));
        seen << focused;
      }
      QVERIFY(seen.size() > 8);  // went round the page and the window
    }
  }

  // Every list, field and bar can be told apart by a screen reader.
  void everyControlHasAnAccessibleName() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CSelectFolderDlg picker(window.get());
    CAboutDlg about(window.get());
    window->OnShowHelp();
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets += picker.findChildren<QWidget*>();
    widgets += about.findChildren<QWidget*>();
    widgets += window->lockPage()->progressDlg()->findChildren<QWidget*>();
    int checked = 0;
    const QString unnamed = UnnamedControl(widgets, &checked);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed + " has no name"));
    QVERIFY(checked > 20);  // the walk reached the pages, the help, the picker, About and the progress
  }

  // The notes on the pages are normal text, dark enough on their ground to
  // be read (4.5:1), and shown whole at the window's smallest size with a
  // large font: nothing is drawn greyed out or cut off.
  void notesAreReadableAndWholeAtTheSmallestSize() {
    const QFont usual = QApplication::font();
    QFont large = usual;
    large.setPointSizeF(usual.pointSizeF() * 1.5);
    QApplication::setFont(large);
    const auto restore = qScopeGuard([&] { QApplication::setFont(usual); });
    TestAppFolder folder;
    auto window = StartWindow(folder);
    // Each note with something to say: the list's count, why Lock is
    // disabled, what Lock writes, and the notes of the iterations and the
    // backup folder.
    const std::string page = folder.Work("a.htm");
    WriteFile(page, "<p>a</p>");
    window->selectFilesPage()->AddPaths({QString::fromStdString(page)});
    window->pageTabs()->SelectPage(CMainWizardDlg::kOptionsPage);
    auto* iterations = window->optionsPage()->findChild<QLineEdit*>("iterationsEdit");
    QTest::keyClicks(iterations, "12");
    auto* backupFolder = window->optionsPage()->findChild<QLineEdit*>("backupFolderEdit");
    QTest::keyClicks(backupFolder, "backups");
    // Both refused as the boxes are left, each saying why in its note.
    emit iterations->editingFinished();
    emit backupFolder->editingFinished();
    window->resize(1, 1);  // as small as it goes
    QTest::qWait(50);
    QVERIFY(window->width() < 1000);

    auto luminance = [](const QColor& colour) {
      auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
      return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    int notes = 0;
    for (int index = 0; index < 4; ++index) {
      window->pageTabs()->SelectPage(index);
      QWidget* shown = window->pageTabs()->Page(index);
      QApplication::processEvents();
      for (QLabel* label : shown->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window.get()) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        const QString what = label->objectName() + " \"" + label->text().left(40) + "\"";
        QVERIFY2(label->isEnabled(), qPrintable(what + " is greyed out"));
        const QPalette colours = label->palette();
        const double text = luminance(colours.color(QPalette::Active, label->foregroundRole()));
        const double ground = luminance(colours.color(QPalette::Active, label->backgroundRole()));
        const double contrast = (std::max(text, ground) + 0.05) / (std::min(text, ground) + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(what + QString(" has contrast %1").arg(contrast)));
        if (label->wordWrap()) {
          ++notes;
          QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                   qPrintable(what + QString(" is cut off: %1 high of %2").arg(label->height())
                                         .arg(label->heightForWidth(label->width()))));
        } else {
          QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(what + " is cut off"));
        }
      }
    }
    QVERIFY(notes >= 5);
  }

  void helpClosesWithEscapeAndCtrlW() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    for (QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL, Qt::Key_W)}) {
      window->OnShowHelp();
      QPointer<CHelpWindow> help = window->helpWindow();
      QVERIFY(help);
      QVERIFY(QTest::qWaitForWindowActive(help));
      QTest::keyClick(help->browser(), keys.key(), keys.keyboardModifiers());
      QTRY_VERIFY2(!help || !help->isVisible(), qPrintable(QKeySequence(keys).toString()));
      QVERIFY(window->isVisible());
    }
  }

  void escapeAndEnterLeaveTheWindowOpen() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    for (int page = 0; page < 4; ++page) {
      window->pageTabs()->SelectPage(page);
      QWidget* target = window->pageTabs()->Page(page);
      for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(target, key);
        QTest::keyClick(window.get(), key);
      }
      QVERIFY(window->isVisible());
      QCOMPARE(window->pageTabs()->CurrentPage(), page);
    }
    QVERIFY(MessageBox::History().isEmpty());
  }

  void exitWithoutFilesClosesWithoutAsking() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    QTest::mouseClick(Button(*window, "exitButton"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QVERIFY(MessageBox::History().isEmpty());
  }

  // Every way out of the project, on a clean and on a changed project, with
  // every answer to the save question: whether the window stays, whether the
  // project file is written and what the title says afterwards.
  void waysOut_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("title");
    const QStringList ways = {"Exit", "close event", "Ctrl+Q", "Ctrl+O", "New"};
    const QStringList answers = {"Yes, dialog cancelled", "Yes", "No", "Cancel"};
    for (const QString& way : ways) {
      const bool quits = way != "Ctrl+O" && way != "New";
      for (bool changed : {false, true}) {
        for (const QString& answer : answers) {
          // A clean project is never asked about; a changed one goes on
          // only after Yes with a file chosen, or No.
          const bool goesOn = !changed || answer == "Yes" || answer == "No";
          const bool written = changed && answer == "Yes";
          QString title = !changed ? "Quorvel" : written ? "saved.qvp - Quorvel" : "*Untitled - Quorvel";
          if (way == "New" && goesOn) title = "Quorvel";
          QTest::addRow("%s, %s, %s", qPrintable(way), changed ? "changed" : "clean", qPrintable(answer))
              << way << changed << answer << !(quits && goesOn) << written << title;
        }
      }
    }
  }

  void waysOut() {
    QFETCH(QString, way);
    QFETCH(bool, changed);
    QFETCH(QString, answer);
    QFETCH(bool, stays);
    QFETCH(bool, written);
    QFETCH(QString, title);
    TestAppFolder folder;
    auto window = StartWindow(folder);
    const std::string page = folder.Work("a.htm");
    WriteFile(page, "<p>a</p>");
    if (changed) {
      window->selectFilesPage()->AddPaths({QString::fromStdString(page)});
      QCOMPARE(window->windowTitle(), QString("*Untitled - Quorvel"));
    }
    const std::string projectPath = folder.Work("saved.qvp");

    if (answer.startsWith("Yes")) MessageBox::SetNextAnswer(QMessageBox::Yes);
    if (answer == "No") MessageBox::SetNextAnswer(QMessageBox::No);
    if (answer == "Cancel") MessageBox::SetNextAnswer(QMessageBox::Cancel);
    // The save dialog takes the path; a dialog given no answer is cancelled.
    if (changed && answer == "Yes") FileDialogs::SetNextAnswer(QString::fromStdString(projectPath));
    if (way == "Exit") QTest::mouseClick(Button(*window, "exitButton"), Qt::LeftButton);
    if (way == "close event") window->close();
    if (way == "Ctrl+Q") QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    if (way == "Ctrl+O") QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    if (way == "New") Action(*window, "newAction")->trigger();

    if (changed) {
      QCOMPARE(MessageBox::History().size(), 1);
      const MessageBox::Shown& asked = MessageBox::History().first();
      QCOMPARE(asked.text, QString("Do you want to save change to a project file?"));
      QCOMPARE(asked.caption, QString("Quorvel"));
      QVERIFY(asked.kind == MessageBox::Kind::kQuestion);
    } else {
      QVERIFY(MessageBox::History().isEmpty());
    }
    QCOMPARE(window->isVisible(), stays);
    QCOMPARE(Exists(projectPath), written);
    QCOMPARE(window->windowTitle(), title);
    // The project is kept unless the user let it go.
    const bool keptFiles = changed && (way != "New" || title != "Quorvel");
    QCOMPARE(window->project().files.size(), keptFiles ? std::size_t{1} : std::size_t{0});
    if (written && way != "New") QCOMPARE(window->projectPath(), QString::fromStdString(projectPath));
  }

  void saveGoesBackToTheSameFileAndIsRemembered() {
    TestAppFolder folder;
    const std::string page = folder.Work("site/a.htm");
    WriteFile(page, "<p>a</p>");
    const std::string projectPath = folder.Work("projects/one.qvp");
    std::filesystem::create_directories(folder.Work("projects"));
    {
      auto window = StartWindow(folder);
      window->selectFilesPage()->AddPaths({QString::fromStdString(page)});
      FileDialogs::SetNextAnswer(QString::fromStdString(projectPath));
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      QCOMPARE(window->windowTitle(), QString("one.qvp - Quorvel"));
      QCOMPARE(FileDialogs::Requests().size(), 1);
      // A second save writes the same file without a dialog.
      window->userListPage()->SetSinglePasswordMode(true);
      QCOMPARE(window->windowTitle(), QString("*one.qvp - Quorvel"));
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      QCOMPARE(FileDialogs::Requests().size(), 1);
      QCOMPARE(window->windowTitle(), QString("one.qvp - Quorvel"));
      // Undoing a change by hand leaves nothing to save.
      window->userListPage()->SetSinglePasswordMode(false);
      QCOMPARE(window->windowTitle(), QString("*one.qvp - Quorvel"));
      window->userListPage()->SetSinglePasswordMode(true);
      QCOMPARE(window->windowTitle(), QString("one.qvp - Quorvel"));
      window->resize(700, 530);
      QVERIFY(window->close());
    }
    FileDialogs::ClearRequests();
    auto window = StartWindow(folder);
    // The size, the recent project and the folder of project files outlive the window.
    QCOMPARE(window->size(), QSize(700, 530));
    QList<QAction*> recent = window->recentMenu()->actions();
    QCOMPARE(recent.size(), 1);
    QCOMPARE(recent.first()->text(), QString("&1 one.qvp"));
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(FileDialogs::Requests().size(), 1);
    QCOMPARE(FileDialogs::Requests().first().startFolder, QString::fromStdString(folder.Work("projects")));
    recent.first()->trigger();
    QCOMPARE(window->project().files.size(), std::size_t{1});
    QVERIFY(window->project().singlePasswordMode);
    QCOMPARE(window->windowTitle(), QString("one.qvp - Quorvel"));
    // The window state lives beside the settings file it was started with.
    QVERIFY(Exists(folder.environment().applicationFolder + "window.ini"));
  }

  void toolbarAndMenu() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    const QList<QPair<const char*, QString>> tips = {{"loadButton", "Load project"},
                                                     {"saveButton", "Save project"},
                                                     {"helpButton", "Quorvel Help"},
                                                     {"aboutButton", "About Quorvel"}};
    for (const auto& [name, tip] : tips) {
      auto* button = window->findChild<CImageButton*>(name);
      QVERIFY2(button, name);
      QCOMPARE(button->toolTip(), tip);
      QVERIFY(button->focusPolicy() & Qt::TabFocus);
    }
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions()) menus << menu->text();
    QCOMPARE(menus, QStringList({"&Project", "&Help"}));
    QCOMPARE(Action(*window, "loadAction")->text(), QString("&Load Project..."));
    QCOMPARE(Action(*window, "loadAction")->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(Action(*window, "saveAction")->text(), QString("&Save Project"));
    QCOMPARE(Action(*window, "saveAction")->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(Action(*window, "helpAction")->shortcut(), QKeySequence(QKeySequence::HelpContents));
    QCOMPARE(Action(*window, "aboutAction")->text(), QString("&About..."));
    QCOMPARE(Action(*window, "exitAction")->shortcut(), QKeySequence("Ctrl+Q"));

    // The toolbar button and the menu item run the same command.
    QTest::mouseClick(window->findChild<CImageButton*>("saveButton"), Qt::LeftButton);
    Action(*window, "saveAction")->trigger();
    QCOMPARE(FileDialogs::Requests().size(), 2);
    for (const FileDialogs::Request& request : FileDialogs::Requests()) {
      QVERIFY(request.kind == FileDialogs::Kind::kSaveFile);
      QCOMPARE(request.filters, QString("Quorvel project file(*.qvp)"));
      QCOMPARE(request.defaultSuffix, QString("qvp"));
    }
  }

  void helpOpensTheHelpPages() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    QTest::keyClick(window.get(), Qt::Key_F1);
    CHelpWindow* help = window->helpWindow();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QCOMPARE(help->windowTitle(), QString("Quorvel Help"));
    QVERIFY(help->HasPages());
    QVERIFY(help->browser()->toPlainText().contains("Lock"));
    // A second F1 shows the same window again.
    QTest::keyClick(window.get(), Qt::Key_F1);
    QCOMPARE(window->helpWindow(), help);
  }

  void aboutBoxShowsVersionAndLinks() {
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QString("About Quorvel"));
    auto* version = about.findChild<QLabel*>("versionLabel");
    QVERIFY(version);
    QCOMPARE(version->text(), QString("Quorvel Version ") + QUORVEL_VERSION);
    QCOMPARE(about.webLink()->Url(), QString(CAboutDlg::kWebAddress));
    QCOMPARE(about.webLink()->toolTip(), QString(CAboutDlg::kWebAddress));
    QCOMPARE(about.mailLink()->Url(), QString("mailto:") + CAboutDlg::kSupportAddress);
    QCOMPARE(about.mailLink()->toolTip(), QString("mailto:") + CAboutDlg::kSupportAddress);
    QCOMPARE(about.mailLink()->text(), QString(CAboutDlg::kSupportAddress));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

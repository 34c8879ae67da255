// The wizard window: Back/Next navigation however the page changes, the
// exit prompt, Escape and Enter, the toolbar and menu, Help and About.
#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>

#include "tests/ui/ui_test_support.h"
#include "ui/about_dlg.h"
#include "ui/file_dialogs.h"
#include "ui/help_window.h"
#include "ui/image_button.h"
#include "ui/link_label.h"
#include "ui/lock_page.h"
#include "ui/select_files_page.h"
#include "ui/message_box.h"
#include "ui/page_tab_ctrl.h"

using namespace quorvel::ui;
using namespace quorvel::ui::testing;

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

  void exitPrompt_data() {
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("chooseFile");
    QTest::newRow("No closes without saving") << false << false;
    QTest::newRow("Yes saves, then closes") << true << true;
    QTest::newRow("Yes, save dialog cancelled, still closes") << true << false;
  }

  void exitPrompt() {
    QFETCH(bool, answerYes);
    QFETCH(bool, chooseFile);
    TestAppFolder folder;
    auto window = StartWindow(folder);
    const std::string page = folder.Work("a.htm");
    WriteFile(page, "<p>a</p>");
    window->project().files.push_back(quorvel::MakeFileItem(page));
    const std::string projectPath = folder.Work("saved.qvp");

    MessageBox::SetNextAnswer(answerYes ? QMessageBox::Yes : QMessageBox::No);
    if (chooseFile) FileDialogs::SetNextAnswer(QString::fromStdString(projectPath));
    window->findChild<QAction*>("exitAction")->trigger();

    QCOMPARE(MessageBox::History().size(), 1);
    const MessageBox::Shown& asked = MessageBox::History().first();
    QCOMPARE(asked.text, QString("Do you want to save change to a project file?"));
    QCOMPARE(asked.caption, QString("Quorvel"));
    QVERIFY(asked.kind == MessageBox::Kind::kQuestion);
    QCOMPARE(FileDialogs::Requests().size(), answerYes ? 1 : 0);
    QCOMPARE(Exists(projectPath), answerYes && chooseFile);
    QVERIFY(!window->isVisible());
  }

  void closeBoxClosesWithoutAsking() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    const std::string page = folder.Work("a.htm");
    WriteFile(page, "<p>a</p>");
    window->project().files.push_back(quorvel::MakeFileItem(page));
    QVERIFY(window->close());
    QVERIFY(MessageBox::History().isEmpty());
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
    QCOMPARE(Action(*window, "loadAction")->text(), QString("Load Project"));
    QCOMPARE(Action(*window, "loadAction")->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(Action(*window, "saveAction")->text(), QString("Save Project"));
    QCOMPARE(Action(*window, "saveAction")->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(Action(*window, "helpAction")->shortcut(), QKeySequence(QKeySequence::HelpContents));
    QCOMPARE(Action(*window, "aboutAction")->text(), QString("About..."));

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
    QCOMPARE(version->text(), QString("Quorvel Version 1.3"));
    QCOMPARE(about.webLink()->Url(), QString(CAboutDlg::kWebAddress));
    QCOMPARE(about.webLink()->toolTip(), QString(CAboutDlg::kWebAddress));
    QCOMPARE(about.mailLink()->Url(), QString("mailto:") + CAboutDlg::kSupportAddress);
    QCOMPARE(about.mailLink()->toolTip(), QString("mailto:") + CAboutDlg::kSupportAddress);
    QCOMPARE(about.mailLink()->text(), QString(CAboutDlg::kSupportAddress));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

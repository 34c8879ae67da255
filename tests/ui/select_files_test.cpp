// The Select Files page: which picked files join the list, what a folder
// adds and in which order, the folder picker, removal and opening.
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "tests/ui/ui_test_support.h"
#include "ui/page_tab_ctrl.h"
#include "ui/options_page.h"
#include "ui/file_dialogs.h"
#include "ui/file_list_model.h"
#include "ui/message_box.h"
#include "ui/select_files_page.h"
#include "ui/select_folder_dlg.h"

using namespace quorvel;
using namespace quorvel::ui;
using namespace quorvel::ui::testing;

namespace {

// Lists the project's files in stored order as QStrings, so QCOMPARE can show both lists when they
// differ.
QStringList Paths(const CProjectData& project) {
  QStringList paths;
  for (const FileItem& file : project.files) paths << QString::fromStdString(file.path);
  return paths;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Finds the button by its object name on the page and clicks it with the left mouse button.
void Press(QWidget* page, const char* button) { QTest::mouseClick(page->findChild<QPushButton*>(button), Qt::LeftButton); }

}  // namespace

// A Qt Test class: each private slot is one test; initTestCase runs once, and init runs before
// every test.
class SelectFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitUiTests(); }
  // Clears the recorded message boxes, file dialog requests and opened links, so each test sees
  // only its own.
  void init() {
    MessageBox::ClearHistory();
    FileDialogs::ClearRequests();
    OpenedLinks().clear();
  }

  // Of six picked paths, README and .htaccess are left out while notes.txt is kept; gone.htm is
  // listed though never written. In the second pick, a.htm is already listed and adds nothing.
  void addFilesRules() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CSelectFilesPage* page = window->selectFilesPage();
    for (const char* name : {"a.htm", "A.htm", "a.b.htm", "README", ".htaccess", "notes.txt"})
      WriteFile(folder.Work(name), std::string(1500, 'x'));

    FileDialogs::SetNextAnswer(QStringList{Q(folder.Work("a.htm")), Q(folder.Work("README")),
                                           Q(folder.Work(".htaccess")), Q(folder.Work("a.b.htm")),
                                           Q(folder.Work("notes.txt")), Q(folder.Work("gone.htm"))});
    Press(page, "addFilesButton");
    // A second pick of the same path adds nothing; another letter case is
    // another file here.
    FileDialogs::SetNextAnswer(QStringList{Q(folder.Work("a.htm")), Q(folder.Work("A.htm"))});
    Press(page, "addFilesButton");

    QCOMPARE(Paths(window->project()), QStringList({Q(folder.Work("a.htm")), Q(folder.Work("a.b.htm")),
                                                    Q(folder.Work("notes.txt")), Q(folder.Work("gone.htm")),
                                                    Q(folder.Work("A.htm"))}));
    CFileListModel* model = page->fileModel();
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->index(0, CFileListModel::kFileName).data().toString(), QString("a.htm"));
    // 1500 bytes is about 1.46 KB and is shown as 2 KB, so sizes are not cut down to 1 KB.
    QCOMPARE(model->index(0, CFileListModel::kSize).data().toString(), QString("2 KB"));
    // Row 3 is gone.htm, which is not on disk, so its size is empty.
    QCOMPARE(model->index(3, CFileListModel::kSize).data().toString(), QString());  // not found
    // The first recorded request comes from the first press; it checks the kind, the filter string
    // and the default suffix.
    const FileDialogs::Request& request = FileDialogs::Requests().first();
    QVERIFY(request.kind == FileDialogs::Kind::kOpenFiles);
    QCOMPARE(request.filters, QString("HTML Files(*.html *.htm);;Text Files(*.txt);;All Files(*)"));
    QCOMPARE(request.defaultSuffix, QString("htm"));

    // Cancel adds nothing.
    Press(page, "addFilesButton");
    QCOMPARE(model->rowCount(), 5);
  }

  // At each level a folder's own files come first, in name order, then its sub-folders in name
  // order: b.HTML, x.htm, then a.htm/, then sub/ with y.htm before deeper/. The suffix test
  // ignores case, while notes.txt and x.htm.bak are left out.
  void addFolderOrderAndSubfolders_data() {
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("with sub-folders") << true
                                      << QStringList({"site/b.HTML", "site/x.htm", "site/a.htm/in.htm",
                                                      "site/sub/y.htm", "site/sub/deeper/z.html"});
    QTest::newRow("without") << false << QStringList({"site/b.HTML", "site/x.htm"});
  }

  void addFolderOrderAndSubfolders() {
    QFETCH(bool, subfolders);
    QFETCH(QStringList, expected);
    TestAppFolder folder;
    auto window = StartWindow(folder);
    for (const char* name : {"site/x.htm", "site/b.HTML", "site/notes.txt", "site/x.htm.bak", "site/sub/y.htm",
                             "site/sub/deeper/z.html", "site/a.htm/in.htm"})
      WriteFile(folder.Work(name), "<p>page</p>");
    // A link back up the tree is not followed.
    std::filesystem::create_directory_symlink(folder.Work("site"), folder.Work("site/sub/loop"));

    // Checks that "sub-folders" starts ticked, then sets the folder and the row's choice and
    // presses OK.
    WhenModalShown<CSelectFolderDlg>([&](CSelectFolderDlg* picker) {
      QVERIFY(picker->subfoldersCheck()->isChecked());
      picker->folderEdit()->setText(Q(folder.Work("site")));
      picker->subfoldersCheck()->setChecked(subfolders);
      picker->findChild<QPushButton*>("okButton")->click();
    });
    Press(window->selectFilesPage(), "addFolderButton");

    QStringList expectedPaths;
    for (const QString& name : expected) expectedPaths << Q(folder.Work(name.toStdString()));
    QCOMPARE(Paths(window->project()), expectedPaths);
    // A folder with a symlink loop still raises no message box.
    QVERIFY(MessageBox::History().isEmpty());
  }

  // A page already listed keeps its one row, however it comes again, and
  // the count line says how many chosen files were left out for that.
  void filesAlreadyListedAreNotAddedAgain() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    WriteFile(folder.Work("site/x.htm"), "x");
    WriteFile(folder.Work("site/sub/y.htm"), "y");
    CSelectFilesPage* page = window->selectFilesPage();
    QCOMPARE(page->AddFolderPages(Q(folder.Work("site/sub")), true), 1);
    QCOMPARE(page->countLabel()->text(), "1 file in the list.");
    QCOMPARE(page->AddFolderPages(Q(folder.Work("site")), true), 1);
    QCOMPARE(page->countLabel()->text(),
             "2 files in the list. 1 chosen file was listed already and was not added again.");
    // Neither a third scan of site nor adding both paths by hand adds anything; the count line
    // gives the number left out by the latest addition, 2 here.
    QCOMPARE(page->AddFolderPages(Q(folder.Work("site")), true), 0);
    QCOMPARE(page->AddPaths({Q(folder.Work("site/x.htm")), Q(folder.Work("site/sub/y.htm"))}), 0);
    QCOMPARE(page->countLabel()->text(),
             "2 files in the list. 2 chosen files were listed already and were not added again.");
    // Rows keep the order they were added in, so sub/y.htm stays first.
    QCOMPARE(Paths(window->project()), QStringList({Q(folder.Work("site/sub/y.htm")), Q(folder.Work("site/x.htm"))}));
    QVERIFY(MessageBox::History().isEmpty());
  }

  // Files and folders dropped on the list join it as if picked: files by
  // the rules of "Add files...", folders with their sub-folders.
  void droppedFilesAndFoldersAreAdded() {
    // README is dropped by the same rule as in "Add files...", and the site folder brings its
    // sub-folder's page as well.
    TestAppFolder folder;
    auto window = StartWindow(folder);
    WriteFile(folder.Work("one.htm"), "1");
    WriteFile(folder.Work("README"), "r");
    WriteFile(folder.Work("site/x.htm"), "x");
    WriteFile(folder.Work("site/deep/y.html"), "y");
    CSelectFilesPage* page = window->selectFilesPage();
    QWidget* target = page->fileList()->viewport();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Q(folder.Work("one.htm"))), QUrl::fromLocalFile(Q(folder.Work("README"))),
                  QUrl::fromLocalFile(Q(folder.Work("site")))});
    // The events go straight to the list's viewport; the drop is only sent after the enter event
    // was accepted.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(Paths(window->project()), QStringList({Q(folder.Work("one.htm")), Q(folder.Work("site/x.htm")),
                                                    Q(folder.Work("site/deep/y.html"))}));

    // Text without files is refused.
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refused);
    QVERIFY(!refused.isAccepted());
  }

  // Dropped anywhere on the window, on another page too, files and folders
  // join the list, which is then shown.
  void filesDroppedElsewhereOnTheWindowAreAdded() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    WriteFile(folder.Work("one.htm"), "1");
    WriteFile(folder.Work("site/x.htm"), "x");
    window->pageTabs()->SelectPage(CMainWizardDlg::kOptionsPage);
    // The check box takes no drops of its own, so accepting them must come from the window.
    QWidget* target = window->optionsPage()->findChild<QCheckBox*>("strongCheck");
    QVERIFY(target && !target->acceptDrops());

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refused);
    QVERIFY(!refused.isAccepted());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Q(folder.Work("one.htm"))), QUrl::fromLocalFile(Q(folder.Work("site")))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(Paths(window->project()), QStringList({Q(folder.Work("one.htm")), Q(folder.Work("site/x.htm"))}));
    QCOMPARE(window->pageTabs()->CurrentPage(), int(CMainWizardDlg::kSelectFilesPage));
    // The leading star marks an unsaved change to a project that has no file name yet.
    QCOMPARE(window->windowTitle(), QString("*Untitled - Quorvel"));
  }

  // OK with an empty box and OK with a missing folder each raise a message and leave the picker
  // open; only the folder chosen through "..." is then scanned.
  void folderPickerRefusesNoFolderAndAMissingOne() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    WriteFile(folder.Work("site/x.htm"), "x");
    WhenModalShown<CSelectFolderDlg>([&](CSelectFolderDlg* picker) {
      picker->findChild<QPushButton*>("okButton")->click();  // empty
      QVERIFY(picker->isVisible());
      picker->folderEdit()->setText(Q(folder.Work("no-such-folder")));
      picker->findChild<QPushButton*>("okButton")->click();
      QVERIFY(picker->isVisible());
      // The "..." button's choice goes into the edit box and is what is scanned.
      FileDialogs::SetNextAnswer(Q(folder.Work("site")));
      picker->findChild<QPushButton*>("browseButton")->click();
      picker->findChild<QPushButton*>("okButton")->click();
    });
    Press(window->selectFilesPage(), "addFolderButton");
    QCOMPARE(MessageBox::History().size(), 2);
    QCOMPARE(MessageBox::History()[0].text, QString("Choose the folder whose pages you want to add."));
    QVERIFY(MessageBox::History()[1].text.contains("does not exist"));
    QCOMPARE(Paths(window->project()), QStringList({Q(folder.Work("site/x.htm"))}));
    // The "..." button's request is the last one recorded, so its caption is checked there.
    QCOMPARE(FileDialogs::Requests().last().caption, QString("Select a Directory:"));
  }

  // Cancel adds nothing, even with a folder typed in.
  void cancelledFolderPickerAddsNothing() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    WriteFile(folder.Work("site/x.htm"), "x");
    WhenModalShown<CSelectFolderDlg>([&](CSelectFolderDlg* picker) {
      picker->folderEdit()->setText(Q(folder.Work("site")));
      picker->findChild<QPushButton*>("cancelButton")->click();
    });
    Press(window->selectFilesPage(), "addFolderButton");
    QVERIFY(window->project().files.empty());
  }

  void unreadableFolderIsReported() {
    // Skipped as root, since taking away all permissions does not stop root from reading the
    // folder.
    if (::geteuid() == 0) QSKIP("root reads every folder");
    TestAppFolder folder;
    auto window = StartWindow(folder);
    WriteFile(folder.Work("site/x.htm"), "x");
    WriteFile(folder.Work("site/closed/y.htm"), "y");
    std::filesystem::permissions(folder.Work("site/closed"), std::filesystem::perms::none);
    QCOMPARE(window->selectFilesPage()->AddFolderPages(Q(folder.Work("site")), true), 1);
    // Read rights are given back right after the scan, before any check can end the test early, so
    // the temporary folder can still be removed.
    std::filesystem::permissions(folder.Work("site/closed"), std::filesystem::perms::owner_all);
    // The scan still adds x.htm and reports the closed folder in a single message box.
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY(MessageBox::History().first().text.contains(Q(folder.Work("site/closed"))));
  }

  void removeSelectedRows() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CSelectFilesPage* page = window->selectFilesPage();
    QStringList paths;
    for (int i = 0; i < 5; ++i) paths << Q(folder.Work("p" + std::to_string(i) + ".htm"));
    // AddPaths lists the five paths though none of them is written to disk.
    page->AddPaths(paths);
    QTreeView* list = page->fileList();
    auto* removeButton = page->findChild<QPushButton*>("removeFileButton");
    auto* removeAllButton = page->findChild<QPushButton*>("removeAllButton");
    QVERIFY(!removeButton->isEnabled());  // nothing selected
    QVERIFY(removeAllButton->isEnabled());
    QItemSelection selection;
    // Rows 1, 3 and 4 are selected across columns 0 to 2; removing them leaves p0 and p2.
    for (int row : {1, 3, 4}) selection.select(list->model()->index(row, 0), list->model()->index(row, 2));
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(removeButton->isEnabled());
    Press(page, "removeFileButton");
    QCOMPARE(Paths(window->project()), QStringList({paths[0], paths[2]}));
    QCOMPARE(page->fileModel()->rowCount(), 2);
    QVERIFY(!removeButton->isEnabled());

    // Nothing selected: nothing removed.
    list->clearSelection();
    page->RemoveSelectedRows();
    QCOMPARE(page->fileModel()->rowCount(), 2);

    // Remove all asks first; No keeps the list.
    MessageBox::SetNextAnswer(QMessageBox::No);
    Press(page, "removeAllButton");
    QCOMPARE(page->fileModel()->rowCount(), 2);
    QCOMPARE(MessageBox::History().size(), 1);
    QCOMPARE(MessageBox::History().first().kind, MessageBox::Kind::kQuestion);
    QCOMPARE(MessageBox::History().first().text,
             "Remove all 2 files from the list? The files themselves stay where they are; Ctrl+Z puts the list back.");
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    Press(page, "removeAllButton");
    QVERIFY(window->project().files.empty());
    QCOMPARE(page->fileModel()->rowCount(), 0);
    // Remove All is disabled once the list is empty.
    QVERIFY(!removeAllButton->isEnabled());
  }

  // Delete removes the selection; Ctrl+Z takes back each removal and
  // addition, newest first, with the rows in their old places.
  void deleteAndCtrlZ() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    // The window is shown and exposed so that the key presses reach the focused list.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    CSelectFilesPage* page = window->selectFilesPage();
    QStringList paths;
    for (int i = 0; i < 5; ++i) paths << Q(folder.Work("p" + std::to_string(i) + ".htm"));
    // Two AddPaths calls make two additions, each undone on its own by Ctrl+Z below.
    page->AddPaths(paths.mid(0, 4));
    page->AddPaths(paths.mid(4));
    QTreeView* list = page->fileList();
    list->setFocus();
    QItemSelection selection;
    for (int row : {0, 2}) selection.select(list->model()->index(row, 0), list->model()->index(row, 2));
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Rows 0 and 2 go, leaving p1, p3 and p4.
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(Paths(window->project()), QStringList({paths[1], paths[3], paths[4]}));
    // The first Ctrl+Z takes back the removal and puts p0 and p2 back in their old places.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Paths(window->project()), paths);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);  // the second addition
    QCOMPARE(Paths(window->project()), paths.mid(0, 4));
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);  // the first
    QVERIFY(window->project().files.empty());
    // A Ctrl+Z with nothing left to undo leaves the empty list as it is.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);  // nothing left
    QVERIFY(window->project().files.empty());
  }

  // The filter box narrows the list; a removal acts on the rows selected
  // among those shown.
  void filterNarrowsTheList() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CSelectFilesPage* page = window->selectFilesPage();
    const QStringList paths = {Q(folder.Work("about.htm")), Q(folder.Work("news/a.htm")), Q(folder.Work("news/b.htm")),
                               Q(folder.Work("contact.htm"))};
    page->AddPaths(paths);
    // The filter ignores case, so "NEWS/" shows news/a.htm and news/b.htm.
    page->filterEdit()->setText("NEWS/");
    QTreeView* list = page->fileList();
    QCOMPARE(list->model()->rowCount(), 2);
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Row 1 of the filtered view is news/b.htm, and that is the one removed from the project;
    // clearing the filter shows the three that remain.
    page->RemoveSelectedRows();
    QCOMPARE(Paths(window->project()), QStringList({paths[0], paths[1], paths[3]}));
    page->filterEdit()->clear();
    QCOMPARE(list->model()->rowCount(), 3);
  }

  void doubleClickOpensTheFile() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CSelectFilesPage* page = window->selectFilesPage();
    WriteFile(folder.Work("a.htm"), "a");
    WriteFile(folder.Work("b.htm"), "b");
    page->AddPaths({Q(folder.Work("a.htm")), Q(folder.Work("b.htm"))});
    QTreeView* list = page->fileList();
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    // The double-click on the second row opens b.htm only, recorded in OpenedLinks, which init
    // clears.
    QCOMPARE(OpenedLinks(), QStringList({Q(folder.Work("b.htm"))}));
  }

  void columnsFitTheirContent() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CSelectFilesPage* page = window->selectFilesPage();
    // A 64-character name; the name column must end wider than its text, and the size column at
    // least as wide as the word "Size".
    const std::string longName = std::string(60, 'n') + ".htm";
    WriteFile(folder.Work(longName), "x");
    FileDialogs::SetNextAnswer(Q(folder.Work(longName)));
    Press(page, "addFilesButton");
    QTreeView* list = page->fileList();
    const int nameWidth = list->fontMetrics().horizontalAdvance(Q(longName));
    QVERIFY(list->columnWidth(CFileListModel::kFileName) > nameWidth);
    QVERIFY(list->columnWidth(CFileListModel::kSize) >= list->fontMetrics().horizontalAdvance("Size"));
  }
};

QTEST_MAIN(SelectFilesTest)
#include "select_files_test.moc"

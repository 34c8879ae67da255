// The Select Files page: which picked files join the list, what a folder
// adds and in which order, the folder picker, removal and opening.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "tests/ui/ui_test_support.h"
#include "ui/file_dialogs.h"
#include "ui/file_list_model.h"
#include "ui/message_box.h"
#include "ui/select_files_page.h"
#include "ui/select_folder_dlg.h"

using namespace quorvel;
using namespace quorvel::ui;
using namespace quorvel::ui::testing;

namespace {

QStringList Paths(const CProjectData& project) {
  QStringList paths;
  for (const FileItem& file : project.files) paths << QString::fromStdString(file.path);
  return paths;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

void Press(QWidget* page, const char* button) { QTest::mouseClick(page->findChild<QPushButton*>(button), Qt::LeftButton); }

}  // namespace

class SelectFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitUiTests(); }
  void init() {
    MessageBox::ClearHistory();
    FileDialogs::ClearRequests();
    OpenedLinks().clear();
  }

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
    QCOMPARE(model->index(0, CFileListModel::kSize).data().toString(), QString("2 KB"));
    QCOMPARE(model->index(3, CFileListModel::kSize).data().toString(), QString());  // not found
    const FileDialogs::Request& request = FileDialogs::Requests().first();
    QVERIFY(request.kind == FileDialogs::Kind::kOpenFiles);
    QCOMPARE(request.filters, QString("HTML Files(*.html *.htm);;Text Files(*.txt);;All Files(*)"));
    QCOMPARE(request.defaultSuffix, QString("htm"));

    // Cancel adds nothing.
    Press(page, "addFilesButton");
    QCOMPARE(model->rowCount(), 5);
  }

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
    QVERIFY(MessageBox::History().isEmpty());
  }

  void addingAFolderTwiceListsItTwice() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    WriteFile(folder.Work("site/x.htm"), "x");
    CSelectFilesPage* page = window->selectFilesPage();
    QCOMPARE(page->AddFolderPages(Q(folder.Work("site")), true), 1);
    QCOMPARE(page->AddFolderPages(Q(folder.Work("site")), true), 1);
    QCOMPARE(page->fileModel()->rowCount(), 2);
  }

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
    QCOMPARE(FileDialogs::Requests().last().caption, QString("Select a Directory:"));
  }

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
    if (::geteuid() == 0) QSKIP("root reads every folder");
    TestAppFolder folder;
    auto window = StartWindow(folder);
    WriteFile(folder.Work("site/x.htm"), "x");
    WriteFile(folder.Work("site/closed/y.htm"), "y");
    std::filesystem::permissions(folder.Work("site/closed"), std::filesystem::perms::none);
    QCOMPARE(window->selectFilesPage()->AddFolderPages(Q(folder.Work("site")), true), 1);
    std::filesystem::permissions(folder.Work("site/closed"), std::filesystem::perms::owner_all);
    QCOMPARE(MessageBox::History().size(), 1);
    QVERIFY(MessageBox::History().first().text.contains(Q(folder.Work("site/closed"))));
  }

  void removeSelectedRows() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CSelectFilesPage* page = window->selectFilesPage();
    QStringList paths;
    for (int i = 0; i < 5; ++i) paths << Q(folder.Work("p" + std::to_string(i) + ".htm"));
    page->AddPaths(paths);
    QTreeView* list = page->fileList();
    QItemSelection selection;
    for (int row : {1, 3, 4}) selection.select(page->fileModel()->index(row, 0), page->fileModel()->index(row, 2));
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Press(page, "removeFileButton");
    QCOMPARE(Paths(window->project()), QStringList({paths[0], paths[2]}));
    QCOMPARE(page->fileModel()->rowCount(), 2);

    // Nothing selected: nothing removed.
    list->clearSelection();
    Press(page, "removeFileButton");
    QCOMPARE(page->fileModel()->rowCount(), 2);

    Press(page, "removeAllButton");
    QVERIFY(window->project().files.empty());
    QCOMPARE(page->fileModel()->rowCount(), 0);
    QVERIFY(MessageBox::History().isEmpty());
  }

  void doubleClickOpensTheFile() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CSelectFilesPage* page = window->selectFilesPage();
    WriteFile(folder.Work("a.htm"), "a");
    WriteFile(folder.Work("b.htm"), "b");
    page->AddPaths({Q(folder.Work("a.htm")), Q(folder.Work("b.htm"))});
    QTreeView* list = page->fileList();
    const QRect second = list->visualRect(page->fileModel()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(OpenedLinks(), QStringList({Q(folder.Work("b.htm"))}));
  }

  void columnsFitTheirContent() {
    TestAppFolder folder;
    auto window = StartWindow(folder);
    CSelectFilesPage* page = window->selectFilesPage();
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

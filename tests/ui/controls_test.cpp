// The custom controls: the page tab control's limits and selection, the
// image button's faces (compared as grabbed images), the link label's
// colours, size and opening of links.
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QUrl>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/icons.h"
#include "ui/image_button.h"
#include "ui/link_label.h"
#include "ui/message_box.h"
#include "ui/page_tab_ctrl.h"

using namespace quorvel::ui;
using namespace quorvel::ui::testing;

namespace {

// QColor::rgb() gives the same opaque 0xffRRGGBB form that QImage::pixel returns for an RGB32
// image, so palette colours compare directly with grabbed pixels.
QRgb Rgb(const QColor& colour) { return colour.rgb(); }

// Converting every grab to RGB32 gives images of one format, so pixel values and whole-image
// equality compare like with like.
QImage Face(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A synthetic enter event at (2, 2) gives the widget its hover state without moving the real
// pointer.
void Enter(QWidget& widget) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(&widget, &enter);
}

void Leave(QWidget& widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&widget, &leave);
}

// The bounding box of the pixels that differ from the top-left pixel's
// colour, inside the edge.
QRect Drawing(const QImage& image) {
  // The reference colour is read at the top-centre pixel of row 1, and the scan skips a 2-pixel
  // margin on every side, so a raised or sunken edge never widens the box. For a 24×24 image, x
  // and y each run from 2 to 21.
  const QRgb face = image.pixel(image.width() / 2, 1);
  QRect box;
  for (int y = 2; y < image.height() - 2; ++y)
    for (int x = 2; x < image.width() - 2; ++x)
      if (image.pixel(x, y) != face) box |= QRect(x, y, 1, 1);
  // Stays an empty QRect when every scanned pixel has the face colour.
  return box;
}

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before all the tests.
  void initTestCase() { InitUiTests(); }
  // Runs before each test, so message-box counts and opened-link lists start empty.
  void init() {
    MessageBox::ClearHistory();
    OpenedLinks().clear();
  }

  // --- page tab control ---

  void pageCountLimits() {
    CPageTabCtrl tabs;
    QVERIFY(tabs.SetPageCount(49));
    QCOMPARE(tabs.PageCount(), 49);
    // 49 is accepted and 50 refused, and the refused call leaves the count at 49.
    QVERIFY(!tabs.SetPageCount(50));
    QCOMPARE(tabs.PageCount(), 49);
    QVERIFY(!tabs.SetPageCount(-1));
    QVERIFY(tabs.SetPageCount(0));
    auto* page = new QWidget;
    // A refused page is not taken over by the control, so the test deletes it itself.
    QVERIFY(!tabs.SetPage(0, page, "refused"));  // no slot declared
    delete page;
  }

  void pagesShareOneAreaAndOneIsShown() {
    CPageTabCtrl tabs;
    QVERIFY(tabs.SetPageCount(3));
    // QPointer lets later checks see whether a page has been destroyed.
    QList<QPointer<QWidget>> pages;
    for (int i = 0; i < 3; ++i) {
      auto* page = new QWidget;
      pages.append(page);
      QVERIFY(tabs.SetPage(i, page, QString("Page %1").arg(i)));
    }
    auto* extra = new QWidget;
    // With three slots, index 3 is outside the count.
    QVERIFY(!tabs.SetPage(3, extra, "beyond the count"));
    delete extra;
    tabs.resize(400, 300);
    tabs.show();
    // Geometry and visibility are only meaningful once the window is really exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));

    // After show, the first page is the shown one.
    QVERIFY(pages[0]->isVisible() && !pages[1]->isVisible() && !pages[2]->isVisible());
    // Each page, once shown, takes the same place.
    const QRect area = pages[0]->geometry();
    QVERIFY(area.width() > 0 && area.height() > 0);
    // The order 1, 2, 0 shows every page and ends on the first again, comparing each against the
    // first page's area.
    for (int i : {1, 2, 0}) {
      tabs.SelectPage(i);
      QCOMPARE(pages[i]->geometry(), area);
    }

    tabs.SelectPage(1);
    // The spy starts after page 1 is selected, so only the later change to page 2 counts.
    QSignalSpy changes(&tabs, &QTabWidget::currentChanged);
    tabs.SelectPage(2);
    QCOMPARE(tabs.CurrentPage(), 2);
    QVERIFY(pages[2]->isVisible() && !pages[0]->isVisible());
    tabs.SelectPage(2);  // already selected: nothing happens
    tabs.SelectPage(7);  // no such tab: nothing happens
    tabs.SelectPage(-1);
    // Only the change from 1 to 2 was signalled; reselecting 2 and the indexes 7 and -1 changed
    // nothing.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(tabs.CurrentPage(), 2);

    // The mouse selects a tab without any call from the owner.
    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tabs.tabBar()->tabRect(0).center());
    QCOMPARE(tabs.CurrentPage(), 0);
    QVERIFY(pages[0]->isVisible() && !pages[2]->isVisible());
  }

  void destroyingTheControlDeletesEachPageOnce() {
    QList<QPointer<QWidget>> pages;
    {
      CPageTabCtrl tabs;
      tabs.SetPageCount(2);
      for (int i = 0; i < 2; ++i) {
        pages.append(new QWidget);
        tabs.SetPage(i, pages.last(), "p");
      }
    }
    // Each QPointer is null once its widget is destroyed when the control goes out of scope; a
    // page deleted twice would crash the test before it got here.
    for (const auto& page : pages) QVERIFY(page.isNull());
  }

  // --- image button ---

  void imageButtonFaces() {
    QWidget host;
    auto* button = new CImageButton(&host);
    button->SetIcons(icons::SaveProject());
    button->SetTip("Save project");
    button->move(30, 30);
    host.resize(100, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Clears any hover state the real pointer position may have caused, so the first grab is the
    // idle face.
    Leave(*button);
    QCOMPARE(button->size(), button->sizeHint());

    const QImage idle = Face(*button);
    const QRect iconAtRest = Drawing(idle);
    QVERIFY(!iconAtRest.isEmpty());
    // Centred both ways.
    QVERIFY(qAbs(iconAtRest.center().x() - button->width() / 2) <= 1);
    QVERIFY(qAbs(iconAtRest.center().y() - button->height() / 2) <= 1);
    // Idle: no edge, the border is the face colour all round.
    const QRgb faceColour = idle.pixel(idle.width() / 2, 1);
    QCOMPARE(idle.pixel(0, 0), faceColour);
    QCOMPARE(idle.pixel(idle.width() - 1, idle.height() - 1), faceColour);

    // Hovered: a raised edge, light at the top left, dark at the bottom right.
    Enter(*button);
    QVERIFY(button->MouseOver());
    const QImage hovered = Face(*button);
    const QRgb light = Rgb(button->palette().color(QPalette::Light));
    const QRgb dark = Rgb(button->palette().color(QPalette::Dark));
    // Each side is sampled at its middle, away from the corners where the light and dark lines
    // meet.
    QCOMPARE(hovered.pixel(0, hovered.height() / 2), light);
    QCOMPARE(hovered.pixel(hovered.width() / 2, 0), light);
    QCOMPARE(hovered.pixel(hovered.width() - 1, hovered.height() / 2), dark);
    QCOMPARE(hovered.pixel(hovered.width() / 2, hovered.height() - 1), dark);
    // Hovering draws only an edge: the icon's box does not move.
    QCOMPARE(Drawing(hovered), iconAtRest);

    // Pressed: the edge is sunken and the icon moves one pixel right and down.
    button->setDown(true);
    const QImage pressed = Face(*button);
    QCOMPARE(pressed.pixel(0, pressed.height() / 2), dark);
    QCOMPARE(pressed.pixel(pressed.width() - 1, pressed.height() / 2), light);
    QCOMPARE(Drawing(pressed), iconAtRest.translated(1, 1));
    button->setDown(false);

    // Leaving removes the edge.
    Leave(*button);
    QVERIFY(!button->MouseOver());
    // Leaving restores exactly the idle image, pixel for pixel.
    QCOMPARE(Face(*button), idle);

    // Disabled: greyed icon, no edge, and the pointer does not light it.
    button->setEnabled(false);
    // While disabled, the enter event does not set the hover state.
    Enter(*button);
    QVERIFY(!button->MouseOver());
    const QImage disabled = Face(*button);
    QVERIFY(disabled != idle);
    QCOMPARE(disabled.pixel(0, 0), faceColour);
    // The greyed icon may be at most one pixel wider than the idle one.
    QCOMPARE(Drawing(disabled).size().width() <= iconAtRest.width() + 1, true);
  }

  void imageButtonFocusDrawsAFrameThatGoesWithTheFocus() {
    QWidget host;
    auto* button = new CImageButton(&host);
    auto* other = new CImageButton(&host);
    button->move(30, 30);
    other->move(70, 30);
    button->SetIcons(icons::About());
    host.resize(120, 80);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    Leave(*button);
    // Focus starts on the other button, so the baseline image has no focus frame.
    other->setFocus();
    const QImage unfocused = Face(*button);
    // Reached with the keyboard, as a user who needs the frame would.
    QTest::keyClick(other, Qt::Key_Tab);
    QVERIFY(button->hasFocus());
    QVERIFY(Face(*button) != unfocused);
    // Tabbing away removes the frame, so the face matches the baseline again.
    QTest::keyClick(button, Qt::Key_Tab);
    QVERIFY(other->hasFocus());
    QCOMPARE(Face(*button), unfocused);
  }

  void imageButtonDoubleClickIsTwoClicks() {
    CImageButton button;
    button.SetIcons(icons::Help());
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicks(&button, &CImageButton::clicked);
    // What the desktop delivers for a double click.
    const QPointF at(button.rect().center());
    const QPointF global(button.mapToGlobal(at));
    // The order of press, release, double-click and release is what the desktop sends; each
    // release carries no buttons still held.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, global, Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&button, &event);
    }
    // The double-click event counts as the second press, so two clicks are signalled, not one.
    QCOMPARE(clicks.count(), 2);
  }

  void imageButtonCaptionBesideIcon() {
    QWidget host;
    auto* plain = new CImageButton(&host);
    plain->SetIcons(icons::Help());
    auto* captioned = new CImageButton(&host);
    captioned->SetIcons(icons::Help());
    captioned->setText("&Help");
    plain->move(30, 30);
    captioned->move(30, 70);
    host.resize(200, 120);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    Leave(*plain);
    Leave(*captioned);
    // A captioned button is wider than its icon and the caption's text width together, leaving
    // room for margins.
    QVERIFY(captioned->width() > captioned->iconSize().width() + captioned->fontMetrics().horizontalAdvance("Help"));
    // Where the icon's own drawing starts inside its 16 pixels.
    const int iconMargin = Drawing(Face(*plain)).left() - (plain->width() - 16) / 2;
    // With a caption the icon starts 3 pixels from the left edge.
    QCOMPARE(Drawing(Face(*captioned)).left(), 3 + iconMargin);
  }

  // --- link label ---

  void linkLabelColours() {
    QWidget host;
    host.resize(300, 100);
    auto* label = new CLinkLabel("https://quorvel.example.org/", &host);
    label->move(40, 40);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Puts the real pointer in the host's corner, away from the label, so it does not count as
    // hovered.
    QTest::mouseMove(&host, QPoint(5, 5));
    Leave(*label);
    // Pins both colours to fixed values, so a change to them fails here.
    QCOMPARE(CLinkLabel::kLinkColour, QColor(18, 26, 159));
    QCOMPARE(CLinkLabel::kVisitedColour, QColor(85, 26, 139));
    QCOMPARE(label->TextColour(), CLinkLabel::kLinkColour);
    QCOMPARE(label->palette().color(QPalette::WindowText), CLinkLabel::kLinkColour);
    QVERIFY(label->font().underline());
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(label->toolTip(), QString("https://quorvel.example.org/"));

    Enter(*label);
    // While hovered, the label's text takes the palette's Highlight colour.
    QCOMPARE(label->palette().color(QPalette::WindowText), label->palette().color(QPalette::Highlight));
    Leave(*label);
    QCOMPARE(label->palette().color(QPalette::WindowText), CLinkLabel::kLinkColour);

    // A successful click: the target opens and the label shows visited.
    QTest::mouseClick(label, Qt::LeftButton);
    // The clicked label's link is the only one opened in this test.
    QCOMPARE(OpenedLinks(), QStringList({"https://quorvel.example.org/"}));
    QVERIFY(label->Visited());
    QCOMPARE(label->palette().color(QPalette::WindowText), CLinkLabel::kVisitedColour);
    // A link that opens shows no message box.
    QVERIFY(MessageBox::History().isEmpty());
  }

  void linkLabelFitsItsText() {
    QWidget host;
    auto* shortLabel = new CLinkLabel("ab", &host);
    auto* longLabel = new CLinkLabel("a much longer link text", &host);
    const QFontMetrics metrics(shortLabel->font());
    // A label's size is its text's single-line size in its own font, so longer text makes a wider
    // label.
    QCOMPARE(shortLabel->size(), metrics.size(Qt::TextSingleLine, "ab"));
    QCOMPARE(longLabel->size(), metrics.size(Qt::TextSingleLine, "a much longer link text"));
    // Empty text: the target becomes the text.
    auto* empty = new CLinkLabel(QString(), &host);
    // With empty text, setting the link puts the link into the text and resizes the label to fit
    // it.
    empty->SetLink("mailto:someone@example.org");
    QCOMPARE(empty->text(), QString("mailto:someone@example.org"));
    QCOMPARE(empty->size(), metrics.size(Qt::TextSingleLine, empty->text()));
  }

  void linkLabelReportsFailure() {
    // SetOpener is static, so every label after this uses the opener that always fails.
    CLinkLabel::SetOpener([](const QUrl&) { return false; });
    CLinkLabel label("https://quorvel.example.org/");
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QTest::mouseClick(&label, Qt::LeftButton);
    QVERIFY(!label.Visited());
    QCOMPARE(MessageBox::History().size(), 1);
    // A failed open shows the code-31 text from openErrorTexts under a fixed heading.
    QCOMPARE(MessageBox::History().first().text,
             QString("Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension."));
    // Runs InitUiTests again so that later tests do not keep the failing opener.
    InitUiTests();
  }

  // What the desktop is handed: an address as typed, a file as the address
  // of its absolute path.
  void openLinkHandsTheDesktopAnAddress() {
    TestAppFolder folder;
    const QString page = QString::fromStdString(folder.Work("a page #1.htm"));
    WriteFile(page.toStdString(), "<p>a</p>");
    const QString saved = QDir::currentPath();
    // The working folder is the page's own, so the relative name in the last case resolves to the
    // same file.
    QVERIFY(QDir::setCurrent(QFileInfo(page).absolutePath()));
    struct Case {
      QString target;
      QUrl url;
    };
    // Web and mail addresses are handed on as typed; absolute and relative paths both become the
    // file URL of the absolute path, with the '#' and the spaces kept as part of the file name.
    const std::vector<Case> cases = {
        {"https://quorvel.example.org/p?q=1#top", QUrl("https://quorvel.example.org/p?q=1#top")},
        {"mailto:support@quorvel.example.org", QUrl("mailto:support@quorvel.example.org")},
        {page, QUrl::fromLocalFile(page)},
        {"a page #1.htm", QUrl::fromLocalFile(page)},
    };
    QList<QUrl> handed;
    CLinkLabel::SetOpener([&handed](const QUrl& url) {
      handed << url;
      return true;
    });
    for (const Case& c : cases) {
      handed.clear();
      QCOMPARE(CLinkLabel::OpenLink(c.target), CLinkLabel::kOpened);
      QCOMPARE(handed, QList<QUrl>({c.url}));
    }
    // Restores the working folder before InitUiTests resets the opener replaced above.
    QDir::setCurrent(saved);
    InitUiTests();
  }

  void openLinkOfMissingFile() {
    TestAppFolder folder;
    // A missing file in an existing folder gives kFileNotFound, and a missing folder gives
    // kPathNotFound.
    QCOMPARE(CLinkLabel::OpenLink(QString::fromStdString(folder.Work("missing.htm"))), CLinkLabel::kFileNotFound);
    QCOMPARE(CLinkLabel::OpenLink(QString::fromStdString(folder.Work("no/such/folder.htm"))),
             CLinkLabel::kPathNotFound);
    // Neither missing target is handed to the opener.
    QVERIFY(OpenedLinks().isEmpty());
  }

  void openErrorTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("2") << 2 << "The specified file was not found.";
    // The text for 26 ends in a space, and the comparison expects it.
    QTest::newRow("26 keeps its trailing blank") << 26 << "A sharing violation occurred. ";
    QTest::newRow("31") << 31 << "There is no application associated\nwith the given filename extension.";
    // Codes without a text of their own, negative ones included, are reported with the number in
    // the message.
    QTest::newRow("unknown") << 4 << "Unknown Error (4) occurred.";
    QTest::newRow("negative") << -7 << "Unknown Error (-7) occurred.";
  }

  void openErrorTexts() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(CLinkLabel::OpenErrorText(code), text);
  }
};

// QTEST_MAIN creates the application object and runs each private slot as a test.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"

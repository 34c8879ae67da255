/*
 * Makes a plain label a clickable link and opens link targets for it and for other callers. A left
 * click inside the label runs OpenLink on url_, which checks file paths on disk and then hands the
 * target to the replaceable opener or to QDesktopServices. A result above kOpenedAbove marks the
 * label visited and emits Opened; any other result goes to ReportOpenError. The colour is
 * reapplied on hover, visit and palette changes, and the size is refitted on font changes.
 */
#include "ui/link_label.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QUrl>

#include "ui/message_box.h"

namespace quorvel::ui {
namespace {

// This is a function-local static that stays empty until SetOpener fills it; while it is empty,
// OpenLink uses QDesktopServices.
CLinkLabel::Opener& CurrentOpener() {
  static CLinkLabel::Opener opener;
  return opener;
}

bool LooksLikeAddress(const QString& target) {
  static const QRegularExpression scheme("^[A-Za-z][A-Za-z0-9+.-]+:");
  return scheme.match(target).hasMatch();
}

}  // namespace

const QColor CLinkLabel::kLinkColour(18, 26, 159);
const QColor CLinkLabel::kVisitedColour(85, 26, 139);

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent), url_(text) {
  setTextFormat(Qt::PlainText);
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ApplyColour();
  UpdateTip(QString());
  FitToText();
}

void CLinkLabel::SetLink(const QString& target, const QString& tip) {
  url_ = target;
  if (text().isEmpty()) setText(target);
  FitToText();
  UpdateTip(tip);
}

void CLinkLabel::UpdateTip(const QString& tip) { setToolTip(tip.isEmpty() ? url_ : tip); }

void CLinkLabel::SetVisitedState(bool visited) {
  visited_ = visited;
  ApplyColour();
}

QColor CLinkLabel::TextColour() const {
  if (overControl_) return palette().color(QPalette::Highlight);
  return visited_ ? kVisitedColour : kLinkColour;
}

void CLinkLabel::ApplyColour() {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, TextColour());
  setPalette(colours);
}

void CLinkLabel::FitToText() {
  // Polishing first lets the style settle the font before it is measured; with margin 2 the label
  // gets text width + 4 by text height + 4.
  ensurePolished();
  // Keeps the place the layout gives it; only the size follows the text.
  setFixedSize(fontMetrics().size(Qt::TextSingleLine, text()) + QSize(2 * margin(), 2 * margin()));
}

void CLinkLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  overControl_ = true;
  ApplyColour();
}

void CLinkLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  overControl_ = false;
  ApplyColour();
}

void CLinkLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Only a left release after a left press on this label counts, and pressed_ is cleared so that
  // one press opens at most once.
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (!rect().contains(event->position().toPoint())) return;
  const int result = OpenLink(url_);
  // kOpened is 33 and every failure code returned is at most 31, so visited_ becomes true exactly
  // on success; a failure also clears an earlier visited state.
  SetVisitedState(result > kOpenedAbove);
  if (visited_) {
    emit Opened(url_);
  } else {
    ReportOpenError(this, result);
  }
}

void CLinkLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitToText();
  // ApplyColour's own setPalette raises another PaletteChange; comparing first ends that round,
  // while a palette set from outside gets the link colour back.
  if (event->type() == QEvent::PaletteChange && palette().color(QPalette::WindowText) != TextColour()) ApplyColour();
}

QUrl CLinkLabel::UrlOf(const QString& target) {
  return LooksLikeAddress(target) ? QUrl(target) : QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
}

int CLinkLabel::OpenLink(const QString& target) {
  // Checks go from outer to inner: a missing folder gives kPathNotFound before a missing file
  // gives kFileNotFound, then an unreadable file gives kAccessDenied; addresses skip all three.
  if (target.isEmpty()) return kFileNotFound;
  if (!LooksLikeAddress(target)) {
    QFileInfo file(target);
    if (!file.dir().exists()) return kPathNotFound;
    if (!file.exists()) return kFileNotFound;
    if (!file.isReadable()) return kAccessDenied;
  }
  const QUrl url = UrlOf(target);
  // An installed opener replaces QDesktopServices, and a false from either one becomes
  // kNoAssociation.
  const bool opened = CurrentOpener() ? CurrentOpener()(url) : QDesktopServices::openUrl(url);
  return opened ? kOpened : kNoAssociation;
}

QString CLinkLabel::OpenErrorText(int code) {
  switch (code) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30:
      return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
  }
  // Codes without a case fall back to a text that shows the number, e.g. 4 gives "Unknown Error
  // (4) occurred."
  return QString("Unknown Error (%1) occurred.").arg(code);
}

void CLinkLabel::ReportOpenError(QWidget* parent, int code) {
  QApplication::beep();
  MessageBox::Warning(parent, "Unable to open hyperlink:\n\n" + OpenErrorText(code),
                      QApplication::applicationName());
}

bool CLinkLabel::OpenOrReport(QWidget* parent, const QString& target) {
  const int result = OpenLink(target);
  if (result > kOpenedAbove) return true;
  ReportOpenError(parent, result);
  return false;
}

void CLinkLabel::SetOpener(Opener opener) { CurrentOpener() = std::move(opener); }

}  // namespace quorvel::ui

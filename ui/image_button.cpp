/*
 * Draws a button by hand: a filled face, a one-pixel raised edge while hovered or a sunken one
 * while pressed, an icon that switches between a normal and a hover image, an optional mnemonic
 * caption and a focus frame. Hover is held in mouseOver_ and changed only through SetMouseOver,
 * which the enter, leave, focus-out and enable-change handlers call and which repaints only on a
 * real change. sizeHint derives the fixed size from the icon size, the padding and the caption.
 */
#include "ui/image_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QStyleOption>
#include <QStyle>

namespace quorvel::ui {
namespace {

constexpr int kFacePadding = 4;   // between the edge and the icon
constexpr int kCaptionGap = 3;    // left of the icon, and between icon and caption

// A one-pixel edge: `topLeft` along the left and top, `bottomRight` along
// the right and bottom. Raised with light first, sunken with dark first.
void DrawEdge(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  painter.setPen(topLeft);
  // The light-first colour takes the left and top lines; the other lines start one pixel in, so
  // the bottom-left and top-right corners keep the first colour.
  painter.drawLine(r.left(), r.bottom(), r.left(), r.top());
  painter.drawLine(r.left(), r.top(), r.right(), r.top());
  painter.setPen(bottomRight);
  painter.drawLine(r.left() + 1, r.bottom(), r.right(), r.bottom());
  painter.drawLine(r.right(), r.bottom(), r.right(), r.top() + 1);
}

}  // namespace

CImageButton::CImageButton(QWidget* parent) : QAbstractButton(parent) {
  // Tab focus only, so a mouse click does not take the keyboard focus.
  setFocusPolicy(Qt::TabFocus);
  setIconSize(QSize(16, 16));
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CImageButton::SetIcons(const QIcon& hover, const QIcon& normal) {
  hoverIcon_ = hover;
  // Given no normal icon, the hover one serves in both states.
  normalIcon_ = normal.isNull() ? hover : normal;
  setIcon(normalIcon_);
  updateGeometry();
  update();
}

void CImageButton::SetTip(const QString& text, bool activate) {
  if (text.isEmpty()) return;
  // With activate false the tooltip is removed, yet the text still becomes the accessible name.
  setToolTip(activate ? text : QString());
  // Also the accessible name: the button has no caption of its own.
  setAccessibleName(text);
}

QSize CImageButton::sizeHint() const {
  const QSize icon = iconSize();
  int width = icon.width() + 2 * kFacePadding;
  int height = icon.height() + 2 * kFacePadding;
  if (!text().isEmpty()) {
    QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
    // With a caption the icon is no longer centred: gap, icon, gap, caption, plus padding on both
    // sides; a 16 px icon and a 40 px caption give 3 + 16 + 3 + 40 + 8 = 70 px.
    width = kCaptionGap + icon.width() + kCaptionGap + caption.width() + 2 * kFacePadding;
    height = std::max(height, caption.height() + 2 * kFacePadding);
  }
  return {width, height};
}

void CImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect face = rect();
  const QPalette& colours = palette();
  painter.fillRect(face, colours.color(QPalette::Button));

  const bool pressed = isDown();
  if (pressed) {
    DrawEdge(painter, face, colours.color(QPalette::Dark), colours.color(QPalette::Light));
  } else if (mouseOver_ && isEnabled()) {
    DrawEdge(painter, face, colours.color(QPalette::Light), colours.color(QPalette::Dark));
  }

  const QSize size = iconSize();
  QRect captionRect = face;
  // While pressed the hover image shows even after the pointer has left.
  const QIcon& icon = (mouseOver_ || pressed) ? hoverIcon_ : normalIcon_;
  if (!icon.isNull()) {
    QRect iconRect(QPoint(0, 0), size);
    if (text().isEmpty()) {
      iconRect.moveLeft(face.left() + (face.width() - size.width()) / 2);
    } else {
      iconRect.moveLeft(face.left() + kCaptionGap);
      captionRect.setLeft(face.left() + kCaptionGap + size.width() + kCaptionGap);
    }
    iconRect.moveTop(face.top() + (face.height() - size.height()) / 2);
    // Icon and caption shift one pixel down and right while pressed, matching the sunken edge.
    if (pressed) iconRect.translate(1, 1);
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : (mouseOver_ || pressed) ? QIcon::Active : QIcon::Normal;
    icon.paint(&painter, iconRect, Qt::AlignCenter, mode);
  }
  if (!text().isEmpty()) {
    if (pressed) captionRect.translate(1, 1);
    style()->drawItemText(&painter, captionRect, Qt::AlignCenter | Qt::TextShowMnemonic, colours, isEnabled(),
                          text(), QPalette::ButtonText);
  }
  // A dotted frame inside the face shows where the keyboard is.
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // Inset by two pixels so the frame sits inside the one-pixel edge.
    focus.rect = face.adjusted(2, 2, -2, -2);
    focus.backgroundColor = colours.color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

void CImageButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  // A press that started elsewhere does not light the button.
  if (!(QApplication::mouseButtons() & Qt::LeftButton)) SetMouseOver(true);
}

void CImageButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  SetMouseOver(false);
}

void CImageButton::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  SetMouseOver(false);
}

void CImageButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // Disabling clears the hover, so the button does not stay lit.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) SetMouseOver(false);
}

void CImageButton::SetMouseOver(bool over) {
  // A disabled button is never marked as hovered.
  if (over && !isEnabled()) over = false;
  if (mouseOver_ == over) return;
  mouseOver_ = over;
  update();
}

}  // namespace quorvel::ui

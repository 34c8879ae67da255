#include "ui/flat_button.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

namespace quorvel::ui {

CFlatButton::CFlatButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
  setAutoDefault(false);
}

void CFlatButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  // Styles draw the focus of a push button on its face, which a flat
  // button leaves out.
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect focus;
  focus.initFrom(this);
  focus.rect = rect().adjusted(1, 1, -1, -1);
  focus.backgroundColor = palette().color(QPalette::Button);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

}  // namespace quorvel::ui

// A flat icon button of the kind used in toolbars: a plain face, a thin
// raised edge while the pointer is over it, a sunken edge and the icon moved
// one pixel right and down while pressed, the icon greyed when disabled, a
// dotted frame while it has the keyboard focus, and a tooltip naming the command. A caption, when set, is
// drawn beside the icon. A double click counts as two clicks.
#pragma once

#include <QAbstractButton>
#include <QIcon>

namespace quorvel::ui {

class CImageButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CImageButton(QWidget* parent = nullptr);

  // The icon drawn while hovered or pressed, and the one drawn otherwise
  // (the same when `normal` is null).
  void SetIcons(const QIcon& hover, const QIcon& normal = QIcon());
  // The tooltip; an inactive tip is kept but not shown.
  void SetTip(const QString& text, bool activate = true);

  bool MouseOver() const { return mouseOver_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SetMouseOver(bool over);

  QIcon hoverIcon_;
  QIcon normalIcon_;
  bool mouseOver_ = false;
};

}  // namespace quorvel::ui

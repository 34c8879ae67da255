// A flat push button (no face until pressed or hovered) that still shows
// where the keyboard is: the style's focus frame is drawn around its text
// while it has the focus, as on any other button.
#pragma once

#include <QPushButton>

namespace quorvel::ui {

class CFlatButton : public QPushButton {
 public:
  explicit CFlatButton(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvel::ui

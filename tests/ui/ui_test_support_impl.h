// Template helpers of ui_test_support.h.
#pragma once

#include <QApplication>
#include <QTimer>
#include <memory>

namespace quorvel::ui::testing {

// Polls from the event loop: the first check runs once control returns to it, then every 10 ms for
// up to 500 retries, about 5 s.
template <typename D, typename F>
void WhenModalShown(F act) {
  auto tries = std::make_shared<int>(0);
  // The callback holds a shared pointer to itself, so it outlives this call; setting *poll to
  // nullptr ends the chain and breaks that cycle.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [tries, poll, act]() mutable {
    if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
      act(dialog);
      *poll = nullptr;
      return;
    }
    if (++*tries > 500) {
      qWarning("no modal dialog of the expected kind was shown");
      // Closes any other modal dialog, so the blocked exec() returns.
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(10, [poll]() {
      if (*poll) (*poll)();
    });
  };
  QTimer::singleShot(0, [poll]() { (*poll)(); });
}

}  // namespace quorvel::ui::testing

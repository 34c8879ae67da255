/*
 * Routes every message box through Show, which runs a real QMessageBox, hands the prepared box to
 * an inspector, or, in test mode, answers from a queue without showing anything; each box is then
 * appended to a history. The test state is one static object shared by all calls, so test mode,
 * queued answers and the inspector stay as set until changed or cleared.
 */
#include "ui/message_box.h"

#include <QQueue>

namespace quorvel::ui {
namespace {

struct TestState {
  bool testMode = false;
  QQueue<MessageBox::Button> answers;
  QList<MessageBox::Shown> history;
  MessageBox::Inspector inspector;
};

TestState& State() {
  static TestState state;
  return state;
}

QMessageBox::Icon IconOf(MessageBox::Kind kind) {
  switch (kind) {
    case MessageBox::Kind::kInformation: return QMessageBox::Information;
    case MessageBox::Kind::kWarning: return QMessageBox::Warning;
    case MessageBox::Kind::kQuestion: return QMessageBox::Question;
    case MessageBox::Kind::kError: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

// In test mode a queued answer is returned as it is, even if it is not one of the box's buttons;
// with the queue empty the default button is the answer.
MessageBox::Button MessageBox::Show(QWidget* parent, Kind kind, const QString& text, Buttons buttons,
                                    Button defaultButton, const QString& caption) {
  TestState& state = State();
  Button answer = defaultButton;
  if (state.testMode) {
    if (!state.answers.isEmpty()) answer = state.answers.dequeue();
  } else {
    QMessageBox box(IconOf(kind), caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    box.setObjectName("messageBox");
    if (state.inspector) {
      answer = state.inspector(box);
    } else {
      int result = box.exec();
      answer = static_cast<Button>(result);
      // Closing the box by its close button or Escape gives its escape button.
      if (!(buttons & answer)) {
        answer = buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
                 : buttons.testFlag(QMessageBox::No)   ? QMessageBox::No
                                                       : defaultButton;
      }
    }
  }
  state.history.append({kind, caption, text, answer});
  return answer;
}

void MessageBox::Warning(QWidget* parent, const QString& text, const QString& caption) {
  Show(parent, Kind::kWarning, text, QMessageBox::Ok, QMessageBox::Ok, caption);
}

void MessageBox::Information(QWidget* parent, const QString& text) {
  Show(parent, Kind::kInformation, text, QMessageBox::Ok, QMessageBox::Ok);
}

MessageBox::Button MessageBox::Question(QWidget* parent, const QString& text) {
  return Show(parent, Kind::kQuestion, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
}

void MessageBox::SetTestMode(bool on) { State().testMode = on; }
void MessageBox::SetNextAnswer(Button answer) { State().answers.enqueue(answer); }
const QList<MessageBox::Shown>& MessageBox::History() { return State().history; }
// The queued answers are dropped too, so answers one test left unused never reach the next.
void MessageBox::ClearHistory() {
  State().history.clear();
  State().answers.clear();
}
void MessageBox::SetInspector(Inspector inspector) { State().inspector = std::move(inspector); }

}  // namespace quorvel::ui

// The one way the window shows a message box. Every message goes through
// here, with the caption "Quorvel" unless told otherwise, so that tests can
// answer a box in advance (SetNextAnswer) and never block on a real modal
// box, and so that the screenshot tool can photograph each box it meets.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>

namespace quorvel::ui {

inline const char kCaption[] = "Quorvel";

class MessageBox {
 public:
  using Button = QMessageBox::StandardButton;
  using Buttons = QMessageBox::StandardButtons;

  enum class Kind { kInformation, kWarning, kQuestion, kError };

  // What was shown, for tests.
  struct Shown {
    Kind kind;
    QString caption;
    QString text;
    Button answer;
  };

  static Button Show(QWidget* parent, Kind kind, const QString& text, Buttons buttons, Button defaultButton,
                     const QString& caption = kCaption);

  // Exclamation icon and OK: the messages of the runs and of failed commands.
  static void Warning(QWidget* parent, const QString& text, const QString& caption = kCaption);
  // Information icon and OK: a command that did all it was asked.
  static void Information(QWidget* parent, const QString& text);
  // Question icon with Yes and No; answers Yes or No.
  static Button Question(QWidget* parent, const QString& text);

  // Test mode: no box is ever shown. Each box takes the next queued answer,
  // or its default button when none is queued, and is recorded in History().
  static void SetTestMode(bool on);
  static void SetNextAnswer(Button answer);
  static const QList<Shown>& History();
  static void ClearHistory();

  // Called with each box, ready but not yet shown, instead of running it;
  // returns the answer. Lets a tool show and photograph boxes. Empty: off.
  using Inspector = std::function<Button(QMessageBox&)>;
  static void SetInspector(Inspector inspector);
};

}  // namespace quorvel::ui

// Small helpers for tests that work a dialog's widgets: its buttons and its
// named children.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace quorvel::ui::testing {

// Presses a button of the dialog's button box "buttonBox".
inline void Press(QDialog* dialog, QDialogButtonBox::StandardButton button) {
  auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
  if (!box || !box->button(button)) qFatal("dialog %s has no such button", qPrintable(dialog->objectName()));
  box->button(button)->click();
}

// The child of `parent` with that object name. Ends the test run when it is
// missing, because every later step would act on nothing.
template <class W>
W* Child(QObject* parent, const char* name) {
  W* child = parent->findChild<W*>(name);
  if (!child) qFatal("no child %s", name);
  return child;
}

}  // namespace quorvel::ui::testing

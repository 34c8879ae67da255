/*
 * Opens as a top-level window holding one text browser rooted at the help folder, showing its
 * index page or a plain message when the index is missing. Links inside the help open in the
 * browser, external ones go to the desktop's handler, and Ctrl+W or a bare Escape closes the
 * window. Its size comes from the font.
 */
#include "ui/help_window.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvel::ui {

CHelpWindow::CHelpWindow(const QString& helpFolder, QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("helpWindow");
  setWindowTitle("Quorvel Help");
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("helpBrowser");
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(true);
  // Lets relative links and images in the pages resolve against the help folder.
  browser_->setSearchPaths({helpFolder});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  browser_->setAccessibleName("Help page");
  // Ctrl+W closes it as it closes a document window elsewhere; Escape
  // too, once the page has not used it (keyPressEvent).
  auto* closeKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this, nullptr, nullptr, Qt::WindowShortcut);
  connect(closeKeys, &QShortcut::activated, this, &QWidget::close);

  // Plain concatenation: helpFolder must end in '/' or the file name runs into the folder name.
  const QString index = helpFolder + "index.html";
  hasPages_ = QFileInfo::exists(index);
  if (hasPages_) {
    browser_->setSource(QUrl::fromLocalFile(index));
  } else {
    browser_->setPlainText("The help pages were not found in " + helpFolder + ".");
  }
  const int unit = fontMetrics().averageCharWidth();
  // 90 average characters by 36 lines, e.g. 7 px and 16 px give 630 by 576.
  resize(unit * 90, fontMetrics().height() * 36);
}

void CHelpWindow::keyPressEvent(QKeyEvent* event) {
  // Escape with any modifier goes to the base handler.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace quorvel::ui

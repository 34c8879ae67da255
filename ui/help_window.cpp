#include "ui/help_window.h"

#include <QDesktopServices>
#include <QFileInfo>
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
  browser_->setSearchPaths({helpFolder});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);

  const QString index = helpFolder + "index.html";
  hasPages_ = QFileInfo::exists(index);
  if (hasPages_) {
    browser_->setSource(QUrl::fromLocalFile(index));
  } else {
    browser_->setPlainText("The help pages were not found in " + helpFolder + ".");
  }
  const int unit = fontMetrics().averageCharWidth();
  resize(unit * 90, fontMetrics().height() * 36);
}

}  // namespace quorvel::ui

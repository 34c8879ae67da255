// The help viewer: the HTML help pages from the help folder beside the
// executable, in a window of its own titled "Quorvel Help".
#pragma once

#include <QWidget>

class QTextBrowser;

namespace quorvel::ui {

class CHelpWindow : public QWidget {
  Q_OBJECT

 public:
  // `helpFolder` ends in '/'; the first page shown is its index.html.
  explicit CHelpWindow(const QString& helpFolder, QWidget* parent = nullptr);

  QTextBrowser* browser() const { return browser_; }
  bool HasPages() const { return hasPages_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QTextBrowser* browser_;
  bool hasPages_ = false;
};

}  // namespace quorvel::ui

// A text label that works as a hyperlink: underlined text in link colours,
// the highlight colour while the pointer is over it, a hand cursor, a
// tooltip with the target, and a click that opens the target with the
// desktop's handler. OpenLink is also what the lists use to open a file.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <functional>

namespace quorvel::ui {

class CLinkLabel : public QLabel {
  Q_OBJECT

 public:
  static const QColor kLinkColour;     // RGB(18, 26, 159): not yet opened
  static const QColor kVisitedColour;  // RGB(85, 26, 139): opened

  // Results of OpenLink: above kOpenedAbove means opened; the rest are the
  // codes that OpenErrorText explains.
  static constexpr int kOpenedAbove = 32;
  static constexpr int kOpened = 33;
  static constexpr int kFileNotFound = 2;
  static constexpr int kPathNotFound = 3;
  static constexpr int kAccessDenied = 5;
  static constexpr int kAssociationIncomplete = 27;
  static constexpr int kNoAssociation = 31;

  // The label's text is its target until SetLink gives another one.
  explicit CLinkLabel(const QString& text = QString(), QWidget* parent = nullptr);

  // Sets the target; the tooltip shows `tip`, or the target when it is empty.
  void SetLink(const QString& target, const QString& tip = QString());
  const QString& Url() const { return url_; }

  bool Visited() const { return visited_; }
  void SetVisitedState(bool visited);
  bool OverControl() const { return overControl_; }
  // The colour the text is drawn in now.
  QColor TextColour() const;

  // Sizes the label to its text.
  void FitToText();

  // Opens `target` (an address, or a file path) with the desktop's handler,
  // falling back to the registered handler of HTML pages. Shows nothing.
  static int OpenLink(const QString& target);
  // Beeps and shows "Unable to open hyperlink:" with the text for `code`.
  static void ReportOpenError(QWidget* parent, int code);
  // Opens `target`; on failure beeps and reports why. True when opened.
  static bool OpenOrReport(QWidget* parent, const QString& target);
  static QString OpenErrorText(int code);

  // The command line that runs a handler's desktop-entry Exec line on
  // `target`: everything from the first file or address field code on (with
  // an opening quotation mark just before it) is dropped, then a blank and
  // the target are added.
  static QString CommandForTarget(const QString& execLine, const QString& target);

  // The steps of OpenLink that reach outside the process, replaceable by
  // tests so that no browser is ever started.
  struct Launcher {
    std::function<bool(const QString& target)> openWithDesktop;
    std::function<QString()> htmlHandlerExec;  // the Exec line, empty when none
    std::function<bool(const QString& command)> startDetached;
  };
  static void SetLauncher(Launcher launcher);  // empty members: the real steps

 signals:
  void Opened(const QString& target);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyColour();
  void UpdateTip(const QString& tip);

  QString url_;
  bool visited_ = false;
  bool overControl_ = false;
  bool pressed_ = false;
};

}  // namespace quorvel::ui

// A text label that works as a hyperlink: underlined text in link colours,
// the highlight colour while the pointer is over it, a hand cursor, a
// tooltip with the target, and a click that opens the target with the
// desktop's handler (QDesktopServices: the one the user chose for its kind
// of address or file). OpenLink is also what the lists use to open a file.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>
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

  // Opens `target` (an address, or a file path) with the desktop's handler
  // for it. Shows nothing.
  static int OpenLink(const QString& target);
  // Beeps and shows "Unable to open hyperlink:" with the text for `code`.
  static void ReportOpenError(QWidget* parent, int code);
  // Opens `target`; on failure beeps and reports why. True when opened.
  static bool OpenOrReport(QWidget* parent, const QString& target);
  static QString OpenErrorText(int code);

  // What `target` is handed to the desktop as: an address as it is, a file
  // path as the address of the file (relative paths from the current
  // folder).
  static QUrl UrlOf(const QString& target);

  // The step of OpenLink that reaches outside the process, replaceable by
  // tests so that no browser is ever started; empty: the desktop's.
  using Opener = std::function<bool(const QUrl& url)>;
  static void SetOpener(Opener opener);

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

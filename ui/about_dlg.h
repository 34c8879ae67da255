// The About box: product name and version, a notice line, and two link
// labels, the maker's web address and the support e-mail address.
#pragma once

#include <QDialog>

namespace quorvel::ui {

class CLinkLabel;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  static const char kWebAddress[];
  static const char kSupportAddress[];

  explicit CAboutDlg(QWidget* parent = nullptr);

  CLinkLabel* webLink() const { return webLink_; }
  CLinkLabel* mailLink() const { return mailLink_; }

 private:
  CLinkLabel* mailLink_;
  CLinkLabel* webLink_;
};

}  // namespace quorvel::ui

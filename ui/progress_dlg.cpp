#include "ui/progress_dlg.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace quorvel::ui {

CProgressDlg::CProgressDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("progressDlg");
  setWindowTitle("Quorvel");
  setWindowModality(Qt::WindowModal);
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName("progressBar");
  progressBar_->setTextVisible(true);
  progressBar_->setFormat("%v / %m");
  cancelButton_ = new QPushButton("Cancel", this);
  cancelButton_->setObjectName("cancelButton");
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &CProgressDlg::reject);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(progressBar_, 1);
  layout->addWidget(cancelButton_);
  progressBar_->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
}

void CProgressDlg::ShowOverOwner() {
  cancelButton_->setEnabled(true);
  adjustSize();
  if (QWidget* owner = parentWidget()) {
    QWidget* window = owner->window();
    move(window->geometry().center() - rect().center());
  }
  show();
}

void CProgressDlg::reject() {
  cancelButton_->setEnabled(false);
  emit CancelRequested();
}

}  // namespace quorvel::ui

/*
 * Shows a run's progress in a window-modal dialog. SetStage names the work and restarts the clock,
 * SetRange sets the steps and SetPosition the step reached. Each of them rebuilds a label such as
 * "Copying: 3 of 10 files, about 20 seconds left". Cancel, Escape or closing the window only
 * disables the button and emits CancelRequested; the dialog stays up.
 */
#include "ui/progress_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace quorvel::ui {

CProgressDlg::CProgressDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("progressDlg");
  setWindowTitle("Quorvel");
  setWindowModality(Qt::WindowModal);
  stageLabel_ = new QLabel(this);
  stageLabel_->setObjectName("progressStageLabel");
  stageLabel_->setWordWrap(true);
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName("progressBar");
  progressBar_->setTextVisible(true);
  progressBar_->setFormat("%p%");
  progressBar_->setAccessibleName("Progress of the run");
  cancelButton_ = new QPushButton("&Cancel", this);
  cancelButton_->setObjectName("cancelButton");
  // Not auto-default, so pressing Enter does not cancel the run.
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &CProgressDlg::reject);
  auto* row = new QHBoxLayout;
  row->addWidget(progressBar_, 1);
  row->addWidget(cancelButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stageLabel_);
  layout->addLayout(row);
  progressBar_->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
}

void CProgressDlg::ShowOverOwner() {
  // Re-enabled on each show because reject leaves it disabled.
  cancelButton_->setEnabled(true);
  adjustSize();
  if (QWidget* owner = parentWidget()) {
    QWidget* window = owner->window();
    move(window->geometry().center() - rect().center());
  }
  show();
}

void CProgressDlg::SetStage(const QString& doing, const QString& counted) {
  doing_ = doing;
  counted_ = counted;
  // Restarted for each stage, so the time left is estimated from this stage alone.
  clock_.start();
  UpdateLabel();
}

void CProgressDlg::SetRange(int lowest, int highest) {
  // The run counts from `lowest` to `highest`, the first step done at
  // `lowest`, and sets lowest - 1 before the first step: the bar starts
  // one below, so that it fills by the share of steps done, as the label
  // counts them.
  lowest_ = lowest;
  // Keeps the total at zero or above: SetRange(5, 3) gives highest 4, a total of 0, and a label
  // with no count.
  highest_ = std::max(lowest - 1, highest);
  progressBar_->setRange(lowest - 1, highest_);
  if (!clock_.isValid()) clock_.start();
  UpdateLabel();
}

void CProgressDlg::SetPosition(int position) {
  // With range 1 to 10, position 3 gives done 3 and bar value 3, and position 15 is clamped to 10.
  done_ = std::clamp(position - lowest_ + 1, 0, highest_ - lowest_ + 1);
  progressBar_->setValue(lowest_ - 1 + done_);
  // Back at step zero, the estimate starts timing again.
  if (done_ == 0) clock_.start();
  UpdateLabel();
}

void CProgressDlg::UpdateLabel() {
  const QLocale locale;
  const int done = done_;
  const int total = highest_ - lowest_ + 1;
  QString text = doing_.isEmpty() ? QString("Working") : doing_;
  if (total > 0) {
    text += QString(": %1 of %2").arg(locale.toString(done), locale.toString(total));
    if (!counted_.isEmpty()) text += " " + counted_;
    const QString left = TimeLeftText(clock_.isValid() ? clock_.elapsed() : 0, done, total);
    if (!left.isEmpty()) text += ", " + left;
  }
  stageLabel_->setText(text);
}

QString CProgressDlg::TimeLeftText(qint64 elapsedMs, int done, int total) {
  // Too early to tell: the first steps are often slower or faster than the
  // rest.
  if (done <= 0 || done >= total || elapsedMs < 1000) return {};
  // Assumes the remaining steps go at the average pace so far: 4 of 10 steps in 20 s leaves 20 × 6
  // / 4 = 30 s, shown as "about 30 seconds left".
  const double left = static_cast<double>(elapsedMs) * (total - done) / done / 1000.0;
  if (left < 10) return "a few seconds left";
  if (left < 60) return QString("about %1 seconds left").arg(static_cast<int>(std::ceil(left / 5) * 5));
  const int minutes = static_cast<int>(std::ceil(left / 60));
  // From 90 minutes on, hours and minutes are given, so 125 minutes reads "about 2 hours 5 minutes
  // left".
  if (minutes < 90) return minutes == 1 ? QString("about 1 minute left") : QString("about %1 minutes left").arg(minutes);
  const int hours = minutes / 60;
  const int rest = minutes % 60;
  QString text = hours == 1 ? QString("about 1 hour") : QString("about %1 hours").arg(hours);
  if (rest > 0) text += rest == 1 ? QString(" 1 minute") : QString(" %1 minutes").arg(rest);
  return text + " left";
}

void CProgressDlg::reject() {
  cancelButton_->setEnabled(false);
  emit CancelRequested();
}

}  // namespace quorvel::ui

/*
 * Runs a run function on a QThread and turns each RunHost call from the worker into a signal for
 * the thread this object lives on. Result changes are not sent one by one: Gather queues them
 * under a mutex, and SetProgressPosition stores only the latest value. Each of these sends a
 * single queued "waiting" signal, which HandOverResults and HandOverPosition answer on the
 * object's thread. Finished is emitted last by the worker and clears running_. Start waits for the
 * previous thread and deletes it before it creates the next one.
 */
#include "ui/run_bridge.h"

#include <exception>
#include <utility>

#include "res/strings/run_words.h"

namespace quorvel::ui {

// Registering the report types lets queued connections copy them from the worker to the window's
// thread.
CRunBridge::CRunBridge(QObject* parent) : QObject(parent) {
  qRegisterMetaType<quorvel::FileItem>();
  qRegisterMetaType<quorvel::FileReport>();
  qRegisterMetaType<quorvel::FormatReport>();
  qRegisterMetaType<quorvel::RefusalReport>();
  qRegisterMetaType<quorvel::RunEndReport>();
  qRegisterMetaType<quorvel::RunOutcome>();
  // Connected first, so that whoever hears Finished may start the next run.
  connect(this, &CRunBridge::Finished, this, [this]() { running_ = false; });
  // Emitted on the worker, handled on the window's thread, in the order of
  // every other signal of the run.
  connect(this, &CRunBridge::ResultsWaiting, this, &CRunBridge::HandOverResults, Qt::QueuedConnection);
  connect(this, &CRunBridge::PositionWaiting, this, &CRunBridge::HandOverPosition, Qt::QueuedConnection);
}

// The worker's lambda uses this object, so the destructor asks the run to stop and then blocks
// until the thread has ended, before the members go away.
CRunBridge::~CRunBridge() {
  RequestCancel();
  Wait();
}

bool CRunBridge::Start(Run run) {
  if (running_) return false;
  Wait();  // the previous worker has emitted its last signal; let it end
  running_ = true;
  cancel_ = false;
  // The run is moved into the lambda. If it throws, RunStopped carries the message and the outcome
  // stays kRefused. Finished is emitted either way.
  thread_ = QThread::create([this, run = std::move(run)]() {
    RunOutcome outcome = RunOutcome::kRefused;
    try {
      outcome = run(*this);
    } catch (const std::exception& error) {
      emit RunStopped(QString::fromStdString(error.what()));
    }
    emit Finished(outcome);
  });
  thread_->setObjectName("quorvel-run");
  thread_->start();
  return true;
}

void CRunBridge::Wait() {
  if (!thread_) return;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

void CRunBridge::Gather(ResultChange change) {
  bool signal = false;
  {
    std::lock_guard<std::mutex> lock(gatheredMutex_);
    gathered_.push_back(std::move(change));
    // Only a change that finds no hand-over waiting sends ResultsWaiting; later changes just join
    // the batch until HandOverResults clears the flag. For example, 500 reports made before the
    // window handles the signal give one signal and one batch of 500.
    signal = !std::exchange(handOverWaiting_, true);
  }
  if (signal) emit ResultsWaiting();
}

void CRunBridge::HandOverResults() {
  std::vector<ResultChange> changes;
  {
    std::lock_guard<std::mutex> lock(gatheredMutex_);
    // The batch is taken by swapping under the lock. The signals are then emitted outside the
    // lock, so the worker is never kept waiting on the window's slots.
    changes.swap(gathered_);
    handOverWaiting_ = false;
  }
  std::vector<FileItem> rows;
  std::vector<FileReport> reports;
  const auto flush = [&] {
    if (!rows.empty()) emit ResultRowsAppended(std::exchange(rows, {}));
    if (!reports.empty()) emit FilesReported(std::exchange(reports, {}));
  };
  for (ResultChange& change : changes) {
    switch (change.kind) {
      case ResultChange::Kind::kReport:
        // The rows go in first: each outcome lands on the row of its file.
        if (change.report.row) {
          rows.push_back(std::move(*change.report.row));
          change.report.row.reset();
        }
        reports.push_back(std::move(change.report));
        break;
      case ResultChange::Kind::kClear:
        // A clear splits the batch: the rows and reports gathered before it are emitted first, so
        // the list sees them before the clear, in the order the run made them.
        flush();
        emit ResultRowsCleared();
        break;
    }
  }
  flush();
}

void CRunBridge::HandOverPosition() {
  // The flag is cleared before position_ is read, so a position set after this point sends a new
  // PositionWaiting and is not lost.
  positionWaiting_ = false;
  emit ProgressPositionSet(position_);
}

void CRunBridge::ReportRefusal(const RefusalReport& report) { emit Refused(report); }
void CRunBridge::ReportRunEnd(const RunEndReport& report) { emit RunEndReported(report); }
void CRunBridge::ShowProgress() { emit ProgressShown(); }
void CRunBridge::HideProgress() { emit ProgressHidden(); }
void CRunBridge::SetProgressRange(int lowest, int highest) { emit ProgressRangeSet(lowest, highest); }
void CRunBridge::SetProgressPosition(int position) {
  // The value is stored before the flag is tested, so the hand-over already waiting, or the one
  // this call sends, reads it.
  position_ = position;
  if (!positionWaiting_.exchange(true)) emit PositionWaiting();
}
void CRunBridge::SetProgressStage(RunStage stage) {
  emit ProgressStageSet(QString::fromStdString(StageDoing(stage)), QString::fromStdString(StageCounted(stage)));
}
void CRunBridge::ClearResultRows() { Gather({ResultChange::Kind::kClear, {}}); }
void CRunBridge::ReportFile(const FileReport& report) { Gather({ResultChange::Kind::kReport, report}); }
void CRunBridge::ReportFormat(const FormatReport& report) { emit FormatReported(report); }

}  // namespace quorvel::ui

// Runs a lock or unlock run on a worker thread and carries what the run
// tells its host to the window's thread: progress, result rows, each file's
// outcome, and its refusal or closing report (the window puts them into
// words). The window answers a cancel through a flag the run polls between
// files.
//
// A run may report thousands of files a second. Rows and outcomes are
// gathered in order and handed over in batches: at most one hand-over waits
// in the window's event queue at any time, and it takes everything gathered
// until it is handled, so the window never has a queue of one event per file
// to work through. The progress position is handed over the same way, as
// its latest value.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/lock_run.h"
#include "engine/project_data.h"
#include "engine/run_host.h"

Q_DECLARE_METATYPE(quorvel::FileItem)
Q_DECLARE_METATYPE(quorvel::FileReport)
Q_DECLARE_METATYPE(quorvel::FormatReport)
Q_DECLARE_METATYPE(quorvel::RefusalReport)
Q_DECLARE_METATYPE(quorvel::RunEndReport)
Q_DECLARE_METATYPE(quorvel::RunOutcome)

namespace quorvel::ui {

class CRunBridge : public QObject, public RunHost {
  Q_OBJECT

 public:
  // What the worker runs, with this object as its host.
  using Run = std::function<RunOutcome(RunHost&)>;

  explicit CRunBridge(QObject* parent = nullptr);
  ~CRunBridge() override;

  // Starts `run` on a worker thread; false when a run is still going. A
  // cancel asked for an earlier run does not carry over.
  bool Start(Run run);
  bool Running() const { return running_; }
  void RequestCancel() { cancel_ = true; }
  // Blocks until the worker thread has ended.
  void Wait();

  // RunHost, called on the worker thread.
  void ReportRefusal(const RefusalReport& report) override;
  void ReportRunEnd(const RunEndReport& report) override;
  void ShowProgress() override;
  void HideProgress() override;
  void SetProgressRange(int lowest, int highest) override;
  void SetProgressPosition(int position) override;
  void SetProgressStage(RunStage stage) override;
  void ClearResultRows() override;
  void ReportFile(const FileReport& report) override;
  void ReportFormat(const FormatReport& report) override;
  bool CancelRequested() override { return cancel_; }

 signals:
  void Refused(const quorvel::RefusalReport& report);
  // After the last file's outcome: the counts, the files not done and the
  // notes (a search index, backups beside the pages).
  void RunEndReported(const quorvel::RunEndReport& report);
  // The run ended with an error of its own (`what`), thrown past it.
  void RunStopped(const QString& what);
  void ProgressShown();
  void ProgressHidden();
  void ProgressRangeSet(int lowest, int highest);
  void ProgressPositionSet(int position);
  void ProgressStageSet(const QString& doing, const QString& counted);
  // The result list's changes, in the order the run made them: the rows of
  // a lock run's reports, each before its outcome, and the outcomes;
  // consecutive rows and consecutive outcomes come together.
  void ResultRowsCleared();
  void ResultRowsAppended(const std::vector<quorvel::FileItem>& rows);
  void FilesReported(const std::vector<quorvel::FileReport>& reports);
  void FormatReported(const quorvel::FormatReport& report);
  // Last of all, after every other signal of the run.
  void Finished(quorvel::RunOutcome outcome);

  // Worker to window: something waits to be handed over.
  void ResultsWaiting();
  void PositionWaiting();

 private:
  // One change of the result list, as the run made it.
  struct ResultChange {
    enum class Kind { kClear, kReport } kind;
    FileReport report;
  };
  void Gather(ResultChange change);
  // On the window's thread: hands over what was gathered.
  void HandOverResults();
  void HandOverPosition();

  QThread* thread_ = nullptr;
  bool running_ = false;  // from Start until Finished reaches this thread
  std::atomic<bool> cancel_ = false;

  std::mutex gatheredMutex_;
  std::vector<ResultChange> gathered_;
  bool handOverWaiting_ = false;  // under gatheredMutex_
  std::atomic<int> position_ = 0;
  std::atomic<bool> positionWaiting_ = false;
};

}  // namespace quorvel::ui

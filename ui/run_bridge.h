// Runs a lock or unlock run on a worker thread and carries what the run
// tells its host to the window's thread as queued signals: progress, result
// rows, each file's outcome and the messages. The window answers a cancel
// through a flag the run polls between files.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <string>

#include "engine/lock_run.h"
#include "engine/project_data.h"
#include "engine/run_host.h"

Q_DECLARE_METATYPE(quorvel::FileItem)
Q_DECLARE_METATYPE(quorvel::FileReport)
Q_DECLARE_METATYPE(quorvel::FormatReport)
Q_DECLARE_METATYPE(quorvel::RunOutcome)

namespace quorvel::ui {

class CRunBridge : public QObject, public RunHost {
  Q_OBJECT

 public:
  // What the worker runs, with this object as its host.
  using Run = std::function<RunOutcome(RunHost&)>;

  explicit CRunBridge(QObject* parent = nullptr);
  ~CRunBridge() override;

  // Starts `run` on a worker thread; false when a run is still going.
  bool Start(Run run);
  bool Running() const { return running_; }
  void RequestCancel() { cancel_ = true; }
  // Blocks until the worker thread has ended.
  void Wait();

  // RunHost, called on the worker thread.
  void ShowMessage(const std::string& text) override;
  void ShowNote(const std::string& text) override;
  void ShowProgress() override;
  void HideProgress() override;
  void SetProgressRange(int lowest, int highest) override;
  void SetProgressPosition(int position) override;
  void SetProgressStage(const std::string& doing, const std::string& counted) override;
  void ClearResultRows() override;
  void AppendResultRow(const FileItem& row) override;
  void AutoSizeResultColumns() override;
  void ReportFile(const FileReport& report) override;
  void ReportFormat(const FormatReport& report) override;
  bool CancelRequested() override { return cancel_; }

 signals:
  void MessageShown(const QString& text);
  // A remark the run adds to its final message (a search index, backups
  // beside the pages).
  void NoteShown(const QString& text);
  void ProgressShown();
  void ProgressHidden();
  void ProgressRangeSet(int lowest, int highest);
  void ProgressPositionSet(int position);
  void ProgressStageSet(const QString& doing, const QString& counted);
  void ResultRowsCleared();
  void ResultRowAppended(const quorvel::FileItem& row);
  void ResultColumnsFitted();
  void FileReported(const quorvel::FileReport& report);
  void FormatReported(const quorvel::FormatReport& report);
  // Last of all, after every other signal of the run.
  void Finished(quorvel::RunOutcome outcome);

 private:
  QThread* thread_ = nullptr;
  bool running_ = false;  // from Start until Finished reaches this thread
  std::atomic<bool> cancel_ = false;
};

}  // namespace quorvel::ui

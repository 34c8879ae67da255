#include "ui/run_bridge.h"

#include <exception>

namespace quorvel::ui {

CRunBridge::CRunBridge(QObject* parent) : QObject(parent) {
  qRegisterMetaType<quorvel::FileItem>();
  qRegisterMetaType<quorvel::FileReport>();
  qRegisterMetaType<quorvel::FormatReport>();
  qRegisterMetaType<quorvel::RunOutcome>();
  // Connected first, so that whoever hears Finished may start the next run.
  connect(this, &CRunBridge::Finished, this, [this]() { running_ = false; });
}

CRunBridge::~CRunBridge() {
  RequestCancel();
  Wait();
}

bool CRunBridge::Start(Run run) {
  if (running_) return false;
  Wait();  // the previous worker has emitted its last signal; let it end
  running_ = true;
  cancel_ = false;
  thread_ = QThread::create([this, run = std::move(run)]() {
    RunOutcome outcome = RunOutcome::kRefused;
    try {
      outcome = run(*this);
    } catch (const std::exception& error) {
      ShowMessage(std::string("The run stopped: ") + error.what());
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

void CRunBridge::ShowMessage(const std::string& text) { emit MessageShown(QString::fromStdString(text)); }
void CRunBridge::ShowNote(const std::string& text) { emit NoteShown(QString::fromStdString(text)); }
void CRunBridge::ShowProgress() { emit ProgressShown(); }
void CRunBridge::HideProgress() { emit ProgressHidden(); }
void CRunBridge::SetProgressRange(int lowest, int highest) { emit ProgressRangeSet(lowest, highest); }
void CRunBridge::SetProgressPosition(int position) { emit ProgressPositionSet(position); }
void CRunBridge::SetProgressStage(const std::string& doing, const std::string& counted) {
  emit ProgressStageSet(QString::fromStdString(doing), QString::fromStdString(counted));
}
void CRunBridge::ClearResultRows() { emit ResultRowsCleared(); }
void CRunBridge::AppendResultRow(const FileItem& row) { emit ResultRowAppended(row); }
void CRunBridge::AutoSizeResultColumns() { emit ResultColumnsFitted(); }
void CRunBridge::ReportFile(const FileReport& report) { emit FileReported(report); }
void CRunBridge::ReportFormat(const FormatReport& report) { emit FormatReported(report); }

}  // namespace quorvel::ui

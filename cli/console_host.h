// The RunHost of quorvel-cli: prints each file's outcome as it becomes final
// (RunPrinter), draws a progress bar on stderr when it is a terminal,
// collects the words of the run's refusal or closing report and its notes
// for the end (res/strings/run_words.h), and stops the run when a stop
// signal arrived (StopSignals).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_printer.h"
#include "engine/run_host.h"

namespace quorvel::cli {

class ConsoleHost : public RunHost {
 public:
  // Prints outcomes to `out` in `layout`; `files` are the run's files.
  ConsoleHost(std::FILE* out, RunPrinter::Layout layout, const std::vector<FileItem>& files);

  void ReportRefusal(const RefusalReport& report) override;
  void ReportRunEnd(const RunEndReport& report) override;
  void ShowProgress() override;
  void HideProgress() override;
  void SetProgressRange(int lowest, int highest) override;
  void SetProgressPosition(int position) override;
  void SetProgressStage(RunStage stage) override;
  void ReportFile(const FileReport& report) override;
  bool CancelRequested() override;
  void ReportFormat(const FormatReport& report) override { format_ = report; }

  const std::vector<std::string>& messages() const { return messages_; }
  void PrintMessages(std::FILE* out) const;
  // Each note as "quorvel-cli: note: ...".
  void PrintNotes(std::FILE* out) const;
  // After a run that wrote compatible pages, what they do not protect (and
  // why they are not strong when strong pages were asked for).
  void PrintFormatWarning(std::FILE* out) const;

 private:
  void DrawBar();
  void EraseBar();

  RunPrinter printer_;
  std::vector<std::string> messages_;
  std::vector<std::string> notes_;
  std::optional<FormatReport> format_;
  bool terminal_;
  bool visible_ = false;
  std::string doing_ = "Locking";
  int lowest_ = 0, highest_ = 0, position_ = 0;
};

}  // namespace quorvel::cli

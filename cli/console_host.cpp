/*
 * Implements the run callbacks for the console. Each file's outcome is printed at once through
 * RunPrinter, while refusal texts, run-end texts and notes are collected and printed only when the
 * caller asks. A progress bar on stderr appears only after ShowProgress and only when stderr is a
 * terminal. It is erased before each outcome is printed and drawn again after, so the two never
 * share a line. A run is cancelled when a stop signal has been received.
 */
#include "cli/console_host.h"

#include <unistd.h>

#include <algorithm>

#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "res/strings/run_words.h"

namespace quorvel::cli {

ConsoleHost::ConsoleHost(std::FILE* out, RunPrinter::Layout layout, const std::vector<FileItem>& files)
    : printer_(out, layout, files), terminal_(::isatty(STDERR_FILENO) == 1) {}

void ConsoleHost::ShowProgress() {
  visible_ = true;
  DrawBar();
}

void ConsoleHost::HideProgress() {
  EraseBar();
  visible_ = false;
}

void ConsoleHost::SetProgressRange(int lowest, int highest) {
  lowest_ = lowest;
  highest_ = highest;
}

void ConsoleHost::SetProgressPosition(int position) {
  position_ = position;
  DrawBar();
}

void ConsoleHost::ReportFile(const FileReport& report) {
  // The bar shares the terminal with the outcomes: off while one is printed.
  EraseBar();
  // The report's optional row is passed as a pointer, null when there is none.
  printer_.PrintFile(report.row ? &*report.row : nullptr, report);
  DrawBar();
}

bool ConsoleHost::CancelRequested() { return StopRequested(); }

void ConsoleHost::ReportRefusal(const RefusalReport& report) { messages_.push_back(RefusalText(report)); }

void ConsoleHost::ReportRunEnd(const RunEndReport& report) {
  messages_.push_back(RunEndText(report));
  for (const NoteReport& note : report.notes) notes_.push_back(NoteText(note));
}

void ConsoleHost::SetProgressStage(RunStage stage) {
  // A new stage only changes the label; the bar comes back on the next SetProgressPosition.
  doing_ = StageDoing(stage);
  // A new count starts on a clean line.
  EraseBar();
}

void ConsoleHost::EraseBar() {
  // "\r\033[K" moves to column 0 and clears the rest of the line.
  if (visible_ && terminal_) std::fputs("\r\033[K", stderr);
}

void ConsoleHost::DrawBar() {
  // With no positive upper bound nothing is drawn, which also keeps the division below from
  // dividing by zero.
  if (!visible_ || !terminal_ || highest_ <= 0) return;
  constexpr int kWidth = 40;
  int done = std::clamp(position_, 0, highest_);
  // Position 30 of 120 gives 30*40/120 = 10 '#' and 30 '.'; a position past the end is clamped, so
  // the bar is simply full.
  int filled = done * kWidth / highest_;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r%s [%s] %d/%d", doing_.c_str(), bar.c_str(), done, highest_);
  std::fflush(stderr);
}

void ConsoleHost::PrintMessages(std::FILE* out) const {
  for (const std::string& message : messages_) PrintLines(out, message);
}

void ConsoleHost::PrintFormatWarning(std::FILE* out) const {
  // Only a run that reported the compatible format gets a warning; with no format report, nothing
  // is printed.
  if (!format_ || format_->format != PageFormat::kCompatible) return;
  if (format_->templateCannotMakeStrong) {
    std::fprintf(out,
                 "quorvel-cli: warning: the template \"%s\" cannot make strong pages: it has no \"%%bstrong\" "
                 "placeholder\n",
                 TerminalText(format_->templateName).c_str());
  }
  // The closing advice depends on the cause: a template without the placeholder asks for a
  // different template, otherwise it suggests --strong.
  std::fprintf(out,
               "quorvel-cli: warning: these pages are in the compatible format: they keep out casual visitors only, "
               "and an account holder can read the pages of other accounts. %s\n",
               format_->templateCannotMakeStrong
                   ? "Choose a template that has it (--template), such as those that come with Quorvel."
                   : "Lock with --strong for pages that resist whoever has copies of them.");
}

void ConsoleHost::PrintNotes(std::FILE* out) const {
  for (const std::string& note : notes_) PrintLines(out, note, "quorvel-cli: note: ");
}

}  // namespace quorvel::cli

#include "cli/run_printer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/terminal_text.h"
#include "engine/text_page.h"
#include "res/strings/run_words.h"

namespace quorvel::cli {
namespace {

// The first error met writing standard output (-1 when the stream did not
// say which); later ones say the same.
int firstWriteError = 0;

void Flush(std::FILE* out) {
  errno = 0;
  if ((std::fflush(out) != 0 || std::ferror(out)) && out == stdout && firstWriteError == 0)
    firstWriteError = errno != 0 ? errno : -1;
}

// Characters on screen: continuation bytes of UTF-8 take no room of their own.
std::size_t Columns(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string PadRight(const std::string& text, std::size_t width) {
  const std::size_t used = Columns(text);
  return used >= width ? text : text + std::string(width - used, ' ');
}

std::string PadLeft(const std::string& text, std::size_t width) {
  const std::size_t used = Columns(text);
  return used >= width ? text : std::string(width - used, ' ') + text;
}

}  // namespace

RunPrinter::RunPrinter(std::FILE* out, Layout layout, const std::vector<FileItem>& files)
    : out_(out), layout_(layout) {
  for (const FileItem& file : files) {
    std::string name = file.fileName;
    if (IsTextFilePath(name)) name += ".htm";
    nameWidth_ = std::max(nameWidth_, Columns(TerminalText(name)));
    // A page is larger than the file it protects: room for one digit more.
    sizeWidth_ = std::max(sizeWidth_, file.sizeText.size() + 1);
  }
}

void RunPrinter::PrintFile(const FileItem* row, const FileReport& report) {
  const std::string outcome = TerminalText(OutcomeText(report.outcome, report.reason));
  if (layout_ == Layout::kOutcomes || !row) {
    std::fprintf(out_, "%s: %s\n", TerminalText(report.path).c_str(), outcome.c_str());
    return Flush(out_);
  }
  // The outcome comes last: a reason may be long.
  auto line = [&](const std::string& name, const std::string& size, const std::string& path,
                  const std::string& result) {
    std::fprintf(out_, "%s  %s  %s  %s\n", PadRight(name, nameWidth_).c_str(), PadLeft(size, sizeWidth_).c_str(),
                 path.c_str(), result.c_str());
  };
  if (!headerPrinted_) {
    line("FileName", "Size", "Path", "Result");
    headerPrinted_ = true;
  }
  line(TerminalText(row->fileName), TerminalText(row->sizeText), TerminalText(row->path), outcome);
  Flush(out_);
}

void PrintLines(std::FILE* out, const std::string& text, const char* prefix) {
  const std::string escaped = TerminalText(text, /*keepLineBreaks=*/true);
  std::size_t start = 0;
  while (start <= escaped.size()) {
    std::size_t end = escaped.find('\n', start);
    if (end == std::string::npos) end = escaped.size();
    std::fprintf(out, "%s%s\n", prefix, escaped.substr(start, end - start).c_str());
    start = end + 1;
  }
  Flush(out);
}

std::optional<std::string> StandardOutputFailure() {
  Flush(stdout);
  if (firstWriteError == 0) return std::nullopt;
  return firstWriteError > 0 ? std::string(": ") + std::strerror(firstWriteError) : std::string();
}

}  // namespace quorvel::cli

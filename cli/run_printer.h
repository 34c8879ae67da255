// Prints a run's outcomes as each becomes final, so that whatever stops the
// run (a signal, a crash, a closed terminal) the lines printed so far tell
// what is on disk. File names and reasons are escaped (TerminalText).
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/project_data.h"
#include "engine/run_host.h"

namespace quorvel::cli {

class RunPrinter {
 public:
  enum class Layout {
    kTable,     // a lock run: "FileName  Size  Path  Result", a header line first
    kOutcomes,  // "<path>: <outcome>"
  };

  // `files`: the run's files, in order; the table's name column is as wide
  // as their names.
  RunPrinter(std::FILE* out, Layout layout, const std::vector<FileItem>& files);

  Layout layout() const { return layout_; }

  // One file's line, flushed at once; `row` is the result row of a table.
  void PrintFile(const FileItem* row, const FileReport& report);

 private:
  std::FILE* out_;
  Layout layout_;
  std::size_t nameWidth_ = 8;  // "FileName"
  std::size_t sizeWidth_ = 4;  // "Size"
  bool headerPrinted_ = false;
};

// Prints `text` (lines, escaped) to `out`, each line after `prefix`, and
// flushes.
void PrintLines(std::FILE* out, const std::string& text, const char* prefix = "");

// Nothing when everything written to standard output so far reached it;
// else ": <why not>", or "" when the stream did not say (after flushing what
// is left).
std::optional<std::string> StandardOutputFailure();

}  // namespace quorvel::cli

// What the Lock page tells after a run, checked against the file system
// rather than taken from the run's words alone: each result row's outcome,
// icon and size as the file is on disk now, and the closing message that
// counts every outcome, says what a cancelled run changed and how to undo
// it, and names the unprotected copies left beside the pages (.bak backups,
// and the originals of locked text files).
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "engine/run_host.h"

namespace quorvel::ui {

// A result row after a run. `path` is the row's file: the file locked, or
// for a text file its original (the page is path + ".htm").
struct RowOnDisk {
  enum class Mark { kProtected, kPlain, kProblem };
  QString text;          // the Result cell
  Mark mark = Mark::kPlain;
  std::string sizeText;  // of the page (or the file) on disk now; empty when there is none
};

RowOnDisk DescribeRow(RunKind kind, const std::string& path, const FileReport& report);

// Where the page of `path` is: path + ".htm" for a text file, else path.
std::string PageOf(const std::string& path);

struct RunSummary {
  QString text;
  bool allDone = true;
  // Text files locked in this run whose plain original is still there.
  std::vector<std::string> plainOriginals;
};

// The closing message of a run with these reports (one per file). Counts
// each outcome, lists the files not done (the first few), and after a lock
// the unprotected copies beside the pages.
RunSummary SummariseRun(RunKind kind, const std::vector<FileReport>& reports, bool backupsBeside);

// After a lock run that wrote compatible pages: what they do not protect,
// and, when strong pages were asked for, why they are not strong. Empty
// for a run of strong pages.
QString FormatWarning(const FormatReport& report);

}  // namespace quorvel::ui

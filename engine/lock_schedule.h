// How a lock run schedules its files: the groups whose pages are flushed
// and committed together, the open-file budget that sizes them, and where
// each file of the run stands from the time it is taken up until it is
// reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/group_commit.h"
#include "engine/page_staging.h"
#include "engine/page_writer.h"
#include "engine/run_host.h"

namespace quorvel {

// Pages and backups are written in groups that are flushed to disk
// together: a few flushes per group instead of several per file.
constexpr std::uint64_t kGroupBytes = 64 << 20;
constexpr std::size_t kMostGroupFiles = 256;

// How many files may be staged in a group, and prepared ahead of their
// turn: as many as a group, so that the workers go on with the next group
// all the while the calling thread flushes and commits one. Each holds up
// to three files open (the file, its page and its backup copy); leave room
// for the rest of the process and for a second run.
struct OpenFileBudget {
  std::size_t groupFiles;
  std::size_t aheadFiles;
};
// The budget for a run of `threads` worker threads, from the process's
// limit on open files.
OpenFileBudget BudgetOpenFiles(std::size_t threads);

// Where one file of the run stands. Each step moves it down the list, but
// for a file found busy ahead of its turn, which goes back to kTakenUp.
enum class FileState : unsigned char {
  kNotTakenUp,  // its names are free: the run has not reached it
  // Its names are held (nothing before it in the run writes them while it
  // is read); it is to be opened and checked.
  kTakenUp,
  // Opened ahead of its turn, it was held by another run: at its turn the
  // calling thread opens it again, waiting for it.
  kBusy,
  kStaged,    // opened and checked, with its staging files; its page to write
  kWritten,   // its page is written (`written` says how it went)
  kSettled,   // its outcome is final; its names are held until its group is committed
  kReleased,  // its names are given back; it waits to be reported
};

inline bool HoldsNames(FileState state) { return state != FileState::kNotTakenUp && state != FileState::kReleased; }

// One file of the run, in file order, from the time it is taken up until
// it is reported.
struct LockEntry {
  std::size_t index = 0;
  LockNames names;
  FileState state = FileState::kNotTakenUp;
  std::string rowPath;  // the result row's path
  FileOutcome outcome = FileOutcome::kFailed;
  std::string reason;
  std::unique_ptr<StagedPage> staged;    // kStaged and kWritten
  PageWriteResult written;               // kWritten
  std::optional<std::uint64_t> rowSize;  // known without looking it up
};

}  // namespace quorvel

// The words of the runs' reports, shared by the window and quorvel-cli: what
// each file's outcome, each refusal, each note and each closing report says.
// Plain C++ over the engine's report types; the engine itself never sees
// these words.
#pragma once

#include <cstddef>
#include <string>

#include "engine/run_host.h"

namespace quorvel {

// "locked", "already protected", "skipped", "restored", "no backup",
// "page left in place", "recovered", "cancelled", or "failed: <reason>";
// a reason given with any other outcome follows it after ": ".
std::string OutcomeText(FileOutcome outcome, const std::string& reason);

// The message of a lock run that refused to start, as "No password!" or
// "The password of user "bob" is empty!". A user ID is shown with its
// control characters as escapes.
std::string RefusalText(const RefusalReport& report);

// The closing message of a run: "Lock File(s) successfully!", "Unlock
// File(s) OK!" or "Recover File(s) OK!" when every file was done; else
// "<n> of <total> file(s) were not <locked|unlocked|recovered>:" and one
// line per file not done ("<path>: <outcome>"), the first kMostListed of
// them, after "The run was cancelled." when it was, and for an unlock
// with backups missing after "The backup file(s) cannot be found!".
std::string RunEndText(const RunEndReport& report);
inline constexpr std::size_t kMostListed = 20;

// The words of one note.
std::string NoteText(const NoteReport& note);

// What a progress count is about: what is being done ("Locking") and what
// is counted, in the plural ("files").
std::string StageDoing(RunStage stage);
std::string StageCounted(RunStage stage);

}  // namespace quorvel

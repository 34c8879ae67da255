// What a lock or unlock run needs from whoever starts it: the window, the
// command-line companion, or a test that records what happened.
//
// The run tells what happened as data (outcomes, refusals, notes, counts);
// the words and the look are its host's (the window and quorvel-cli share
// their words: res/strings/run_words.h).
//
// A run may be started on a worker thread: it calls its host only from the
// thread that called RunLock/RunUnlock, in file order, and keeps no state of
// its own between runs. A host that drives a window forwards the calls to
// the window's thread (queued signals) and answers CancelRequested() from a
// flag the window sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/page_format.h"
#include "engine/project_data.h"

namespace quorvel {

// How one file of a run ended. Every file of a run that reaches its file
// loop gets exactly one report.
enum class FileOutcome {
  kLocked,            // lock: the protected page is in place ("locked")
  kAlreadyProtected,  // lock: the file is already one of our pages; left alone
  kSkipped,           // lock: nothing to protect (an empty file); left alone
  kRestored,          // unlock: the original is back from its backup
  kNoBackup,          // unlock: no backup of this file was found; left alone
  kPageKept,          // unlock: the page of a text file, left in place by design
                      // (the text file itself was never changed)
  kRecovered,         // recover: what was locked is back, read out of the page
  kCancelled,         // the run was cancelled before this file; left alone
  kFailed,            // not done; `reason` says why; the file is as it was
};
inline constexpr std::size_t kFileOutcomeCount = static_cast<std::size_t>(FileOutcome::kFailed) + 1;

// True for the outcomes that leave the file done as the user asked.
inline bool IsDone(FileOutcome outcome) {
  return outcome == FileOutcome::kLocked || outcome == FileOutcome::kRestored || outcome == FileOutcome::kRecovered ||
         outcome == FileOutcome::kAlreadyProtected || outcome == FileOutcome::kSkipped ||
         outcome == FileOutcome::kPageKept;
}

struct FileReport {
  // Row of CProjectData::files; for an asset of a lock run (`asset`), the
  // number of files plus its place among the site's assets.
  std::size_t index = 0;
  std::string path;       // that row's path
  FileOutcome outcome = FileOutcome::kFailed;
  std::string reason;     // why (for kFailed always): short, human-readable, no trailing period
  // A lock run's result row of the file (as it adds it to
  // CProjectData::lockedFiles); none for other runs.
  std::optional<FileItem> row = std::nullopt;
  bool asset = false;  // one of the site's assets, not a page
};

// The page format a lock run writes. A template without the "%bstrong"
// placeholder cannot make strong pages: when they were asked for, the run
// writes compatible pages instead and says why here.
struct FormatReport {
  PageFormat format = PageFormat::kStrong;
  bool templateCannotMakeStrong = false;
  std::string templateName;  // the template the run reads
};

enum class RunKind { kLock, kUnlock, kRecover };

// Why a lock run refused to start. It touched no file.
enum class RunRefusal {
  kTemplateUnreadable,       // the template cannot be opened
  kIterationsOutOfRange,     // the strong format's iterations (`iterations`)
  kShareLinksNeedStrong,     // share links asked for with compatible pages
  kNoPassword,               // single-password mode without a password
  kNoAccounts,               // no account in the user list
  kPasswordTooLong,          // longer than the cipher takes
  kPasswordEmpty,
  kUserIdHasControl,         // a line break or another control character
  kPasswordHasControl,       // the same in a password
  kTemplateWithoutPayload,   // no "%res" placeholder
  kTemplateWithoutAccounts,  // no "%users" placeholder
  kAssetsNeedStrong,         // assets asked for with pages of the compatible format
  kAssetWorkerUnwritable,    // the asset service worker cannot be read or written (`path`)
  // A site the window chose from the folders of the pages (site_selection.h):
  kSiteFolderUnreadable,     // a folder of the site (`path`) cannot be read whole
  kAssetProtectedAlready,    // an asset (`path`) was protected by an earlier run
  kSiteTooWide,              // the folders of the pages take in `path`, the file system's root or home folder
};

struct RefusalReport {
  RunRefusal refusal = RunRefusal::kTemplateUnreadable;
  // The user ID of the account at fault; none for the single password.
  std::optional<std::string> userId;
  std::uint32_t iterations = 0;  // kIterationsOutOfRange: the count asked for
  std::string path;              // kAssetWorkerUnwritable: where it failed; the site's refusals: what they name
  std::string reason;            // kAssetWorkerUnwritable: why
};

// Something about a run's result the user should know before publishing
// it, said once per run after its closing report.
enum class RunNote {
  kSearchIndex,         // a site search index that gives the pages' text away, at `path`
  kBackupsBesidePages,  // backups, the unprotected originals, were left beside the pages
  kNoFileLocks,         // file locks were not available where `path` is
  kTextPagesKept,       // unlock left the pages of text files, such as `path`, in place
  // a run with assets left pages protected already, such as `path`, whose
  // logins do not reach this run's assets
  kPagesWithoutSiteKey,
  // the asset worker script at `path` serves no protected asset any more
  // and could not be removed
  kAssetWorkerLeft,
  // a run with assets embedded copies of them in its pages, for opening
  // the pages from disk: `bytes` the pages grew by in all, `count` the
  // assets the pages show that were left out for a page's budget
  kAssetsEmbedded,
};

struct NoteReport {
  RunNote note = RunNote::kSearchIndex;
  std::string path;
  std::uint64_t bytes = 0;
  std::size_t count = 0;
};

// How a run that reached its files ended.
struct RunEndReport {
  RunKind kind = RunKind::kLock;
  std::size_t total = 0;  // files reported
  std::array<std::size_t, kFileOutcomeCount> counts{};  // by FileOutcome
  std::vector<FileReport> notDone;  // every file not done (!IsDone), in file order
  std::vector<NoteReport> notes;    // in the order found

  std::size_t Count(FileOutcome outcome) const { return counts[static_cast<std::size_t>(outcome)]; }
  bool AllDone() const { return notDone.empty(); }
};

// What the progress count is about.
enum class RunStage {
  kDerivingKeys,  // making the key of each account (strong pages)
  kLocking,
  kUnlocking,
  kRecovering,
};

class RunHost {
 public:
  virtual ~RunHost() = default;

  // Told once by a lock run that refuses to start, instead of any other
  // call.
  virtual void ReportRefusal(const RefusalReport& report) = 0;

  // Told once by a run that reached its files, after the last file's
  // report and HideProgress.
  virtual void ReportRunEnd(const RunEndReport& report) = 0;

  virtual void ShowProgress() {}
  virtual void HideProgress() {}
  virtual void SetProgressRange(int /*lowest*/, int /*highest*/) {}
  virtual void SetProgressPosition(int /*position*/) {}
  // What the count that follows is about. Called before the
  // SetProgressRange that starts the count.
  virtual void SetProgressStage(RunStage /*stage*/) {}

  // A lock run empties CProjectData::lockedFiles here, as it reaches its
  // files; each file's row then comes with its report.
  virtual void ClearResultRows() {}

  // Each file's outcome, once it is final (after its writes are on disk).
  virtual void ReportFile(const FileReport& /*report*/) {}

  // Polled between files; true stops the run there. Files already done stay
  // done (with their backups), the rest are reported as kCancelled.
  virtual bool CancelRequested() { return false; }

  // Told once by a lock run that is about to write pages, before its first
  // file: a run of compatible pages is to be followed by a warning of what
  // they do not protect.
  virtual void ReportFormat(const FormatReport& /*report*/) {}
};

}  // namespace quorvel

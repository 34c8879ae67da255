/*
 * Puts back the originals of protected pages and assets, using one account's user ID and password.
 * RunRecover hands the file list to a RecoverRun, whose Run goes through it in order and adds one
 * report entry per file. Each file is opened locked and read whole. A protected asset is decoded
 * under a site key taken from a page the account opens, and anything else goes to RecoverPage. The
 * result is written to a flushed staging file, renamed over the file or published under a new
 * name, and its folder is synced.
 */
#include "engine/recover_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include "engine/asset_format.h"
#include "engine/asset_worker_files.h"
#include "engine/page_recovery.h"
#include "engine/run_files.h"
#include "engine/run_report.h"
#include "engine/text_page.h"
#include "platform/ascii_text.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "platform/temp_file.h"

namespace quorvel {
namespace {

using platform::FileEnv;
using platform::FileKind;
using platform::FileStatus;
using platform::Status;

// Pages are read whole; one beyond this is no page a lock run wrote for a
// web browser.
constexpr std::uint64_t kMostPageBytes = std::uint64_t{1} << 30;

// Holds the state one run carries across its files: folders already cleared of stale staging
// files, the site keys found so far and the pages SiteKeyFor has read.
class RecoverRun {
 public:
  RecoverRun(FileEnv& env, RunHost& host, const std::vector<FileItem>& files, const RecoverAccount& account)
      : env_(env), host_(host), files_(files), account_(account), report_(host, RunKind::kRecover) {}

  RunOutcome Run();

 private:
  // The outcome of one file; `reason` for kFailed.
  FileOutcome RecoverFile(const std::string& path, std::string& reason);
  // Writes `bytes` as a new file at `target`, never replacing one.
  FileOutcome WriteNewFile(const std::string& target, const std::string& bytes, std::string& reason);
  // Replaces the page `path` (still the file `opened`) with `bytes`.
  FileOutcome ReplacePage(const std::string& path, const LockedFile& opened, const std::string& bytes,
                          std::string& reason);
  // The content of the protected asset `file` (read whole), decrypted
  // under the site key of a page of the run the account opens.
  FileOutcome RecoverAsset(const std::string& path, const LockedFile& opened, std::string file, std::string& reason);
  // A site key that opens the asset starting with `front`: one a page
  // gave already, or one of a page of the run not yet looked at (read, not
  // changed), so that assets listed before their pages open too.
  std::optional<strong::Key> SiteKeyFor(std::string_view front);
  // Adds `key` unless an equal one is kept already, so each key is tried once per asset.
  void KeepSiteKey(const strong::Key& key);
  // Writes `bytes` into a new staging file for `target` and flushes it.
  Status Stage(const std::string& target, const FileStatus& like, const std::string& bytes,
               platform::StagingFile& staging);

  FileEnv& env_;
  RunHost& host_;
  const std::vector<FileItem>& files_;
  const RecoverAccount& account_;
  RunReport report_;
  // Folders whose stale staging files were removed, so each folder is cleaned once, before its
  // first file.
  std::set<std::string> cleanedFolders_;
  std::vector<strong::Key> siteKeys_;  // of the pages the account opened
  // Paths SiteKeyFor has tried as pages; a path is marked before it is read, so a page that fails
  // to open or gives no key is not read again.
  std::set<std::string> pagesLookedAt_;
};

RunOutcome RecoverRun::Run() {
  host_.ShowProgress();
  host_.SetProgressStage(RunStage::kRecovering);
  // Position is set to next + 1 after each file that was not cancelled.
  host_.SetProgressRange(1, static_cast<int>(files_.size()));
  host_.SetProgressPosition(0);
  std::size_t next = 0;
  std::vector<std::string> putBack;
  for (; next < files_.size(); ++next) {
    if (host_.CancelRequested()) break;
    std::string reason;
    const FileOutcome outcome = RecoverFile(files_[next].path, reason);
    report_.Add({next, files_[next].path, outcome, reason});
    if (outcome == FileOutcome::kRecovered) putBack.push_back(files_[next].path);
    // A file whose open was cancelled has its entry already, so step past it; with three files and
    // a cancel on the second, entry 1 comes from here and entry 2 from the loop below.
    if (outcome == FileOutcome::kCancelled) {
      ++next;
      break;
    }
    host_.SetProgressPosition(static_cast<int>(next + 1));
  }
  // Every file not reached gets a kCancelled entry with no reason, so the report holds one entry
  // per file.
  for (; next < files_.size(); ++next) report_.Add({next, files_[next].path, FileOutcome::kCancelled, ""});
  // The worker script of a folder whose assets are all back has nothing
  // left to serve.
  if (!putBack.empty()) {
    const asset::WorkerCleanup workers = asset::RemoveSpentWorkers(env_, putBack);
    // Only the first entry of the failed list is named in the note.
    if (!workers.failed.empty()) report_.AddNote(RunNote::kAssetWorkerLeft, workers.failed.front());
  }
  host_.HideProgress();

  report_.Finish();
  return report_.allDone() ? RunOutcome::kCompleted : RunOutcome::kIncomplete;
}

FileOutcome RecoverRun::RecoverFile(const std::string& path, std::string& reason) {
  auto fail = [&](std::string why) {
    reason = std::move(why);
    return FileOutcome::kFailed;
  };
  const std::string folder = platform::FolderOf(path);
  if (cleanedFolders_.insert(folder).second) platform::RemoveStaleStagingFiles(env_, folder);

  LockedFile opened;
  // The last callback checks the host for a cancel; a cancel gives kCancelled, which stops Run
  // after this file's entry.
  switch (OpenLocked(
      env_, path, &opened, &reason, [] {}, [this] { return host_.CancelRequested(); })) {
    case OpenLockedResult::kOpened: break;
    case OpenLockedResult::kBusy:  // (only when not waiting)
    case OpenLockedResult::kFailed: return FileOutcome::kFailed;
    case OpenLockedResult::kCancelled: return FileOutcome::kCancelled;
    case OpenLockedResult::kSpecialFile: return FileOutcome::kSkipped;
  }
  // The size is checked first, since the whole file is read into memory next.
  if (opened.status.size > kMostPageBytes) {
    // Said of what the file is: an asset of that size is protected, but
    // not read back whole here.
    std::string head;
    // Only the first kMaxHeaderBytes are read, enough to tell a protected asset apart and give it
    // its own reason.
    if (platform::ReadFront(*opened.file, asset::kMaxHeaderBytes, head).ok() && asset::IsProtectedAsset(head))
      return fail("it is a protected asset of more than 1 GiB, more than a recover reads; an unlock puts it back "
                  "from its backup");
    return fail("it is too large to be a protected page");
  }
  std::string page;
  if (Status status = platform::ReadFront(*opened.file, static_cast<std::size_t>(opened.status.size), page); !status.ok())
    return fail(Because("cannot read the file", status));

  if (asset::IsProtectedAsset(std::string_view(page).substr(0, asset::kMaxHeaderBytes)))
    return RecoverAsset(path, opened, std::move(page), reason);

  RecoveredPage recovered = RecoverPage(page, account_.userId, account_.password);
  // The page's bytes are released before any writing; only the recovered content is kept.
  page = std::string();
  // The site key is kept whenever the page gave one, before its status is looked at, so assets can
  // open with it even when this page fails.
  if (recovered.site) KeepSiteKey(recovered.site->siteKey);
  switch (recovered.status) {
    case RecoveredPage::Status::kRecovered: break;
    case RecoveredPage::Status::kNotOurPage: return fail("it is not a protected page");
    case RecoveredPage::Status::kWrongLogin: return fail("the user ID or password does not open it");
    case RecoveredPage::Status::kDamaged: return fail("its content cannot be read back: " + recovered.reason);
  }

  // A page made of a text file gives back the text, beside it.
  if (platform::EndsWithNoCase(path, ".txt.htm")) {
    if (std::optional<std::string> text = UnwrapTextPage(recovered.content))
      return WriteNewFile(path.substr(0, path.size() - 4), *text, reason);
  }
  return ReplacePage(path, opened, recovered.content, reason);
}

FileOutcome RecoverRun::RecoverAsset(const std::string& path, const LockedFile& opened, std::string file,
                                     std::string& reason) {
  std::optional<strong::Key> siteKey = SiteKeyFor(file);
  if (!siteKey) {
    reason = "it is a protected asset, and no page of this run that the user ID and password open holds its key";
    return FileOutcome::kFailed;
  }
  asset::Decoded decoded = asset::Decode(*siteKey, file);
  file = std::string();
  if (!decoded.content) {
    // A size mismatch gets its own reason; any other decode error is reported as changed content.
    reason = decoded.error == asset::DecodeError::kWrongSize ? "it is a protected asset that was cut short or lengthened"
                                                             : "it is a protected asset whose content was changed";
    return FileOutcome::kFailed;
  }
  FileOutcome outcome = ReplacePage(path, opened, *decoded.content, reason);
  // The plain content is wiped after the write, whether or not the write succeeded.
  strong::Wipe(decoded.content->data(), decoded.content->size());
  return outcome;
}

void RecoverRun::KeepSiteKey(const strong::Key& key) {
  if (std::find(siteKeys_.begin(), siteKeys_.end(), key) == siteKeys_.end()) siteKeys_.push_back(key);
}

std::optional<strong::Key> RecoverRun::SiteKeyFor(std::string_view front) {
  for (const strong::Key& key : siteKeys_)
    if (asset::OpensWith(key, front)) return key;
  // Pages not yet tried are read one at a time and the search stops at the first key that opens
  // the asset, leaving the rest for later calls; keys that do not open it are kept for other
  // assets.
  for (const FileItem& item : files_) {
    if (!pagesLookedAt_.insert(item.path).second) continue;
    std::unique_ptr<platform::ReadableFile> file;
    FileStatus status;
    std::string page;
    if (!env_.OpenForReading(item.path, &file).ok() || !file->Stat(&status).ok() || status.size > kMostPageBytes ||
        !platform::ReadFront(*file, static_cast<std::size_t>(status.size), page).ok())
      continue;
    if (asset::IsProtectedAsset(std::string_view(page).substr(0, asset::kMaxHeaderBytes))) continue;
    const RecoveredPage recovered = RecoverPage(page, account_.userId, account_.password);
    if (!recovered.site) continue;
    KeepSiteKey(recovered.site->siteKey);
    if (asset::OpensWith(recovered.site->siteKey, front)) return recovered.site->siteKey;
  }
  return std::nullopt;
}

Status RecoverRun::Stage(const std::string& target, const FileStatus& like, const std::string& bytes,
                         platform::StagingFile& staging) {
  // The staging file takes mode and owner from `like` and is synced even when empty; callers
  // remove it on failure when its path is set.
  Status status = platform::CreateStagingFile(env_, target, like.mode, like.uid, like.gid, &staging);
  if (status.ok() && !bytes.empty()) status = staging.file->Append(bytes.data(), bytes.size());
  if (status.ok()) status = staging.file->Sync();
  return status;
}

FileOutcome RecoverRun::WriteNewFile(const std::string& target, const std::string& bytes, std::string& reason) {
  auto fail = [&](std::string why) {
    reason = std::move(why);
    return FileOutcome::kFailed;
  };
  FileStatus existing;
  Status status = env_.Lookup(target, &existing);
  if (status.ok()) {
    // The text file may well still be there: lock runs leave it.
    if (existing.kind != FileKind::kRegular) return fail(NameOf(target) + " exists and " + WhatItIs(existing.kind));
    std::unique_ptr<platform::ReadableFile> file;
    std::string there;
    status = env_.OpenForReading(target, &file);
    if (status.ok()) status = existing.size == bytes.size() ? platform::ReadFront(*file, static_cast<std::size_t>(existing.size), there) : Status();
    if (!status.ok()) return fail(Because("cannot read " + NameOf(target), status));
    // Equal content counts as recovered, so recovering the same page twice succeeds; the file is
    // read only when its size matches.
    if (existing.size == bytes.size() && there == bytes) return FileOutcome::kRecovered;
    return fail(NameOf(target) + " already exists and holds other text; it is kept");
  }
  if (status.code() != ENOENT) return fail(Because("cannot look up " + NameOf(target), status));

  // A new file gets the default mode and the process's effective user and group as owner.
  const FileStatus like{.mode = static_cast<std::uint32_t>(platform::DefaultFileMode()),
                        .uid = static_cast<std::uint32_t>(::geteuid()),
                        .gid = static_cast<std::uint32_t>(::getegid())};
  platform::StagingFile staging;
  status = Stage(target, like, bytes, staging);
  if (status.ok()) status = PublishNew(env_, staging.path, target);
  if (!status.ok()) {
    if (!staging.path.empty()) (void)env_.Unlink(staging.path);
    // EEXIST means a file came to the target after the lookup, and PublishNew did not replace it.
    if (status.code() == EEXIST) return fail(NameOf(target) + " appeared during the run; it is kept");
    return fail(Because("cannot write " + NameOf(target), status));
  }
  // A failure here leaves the file written but the outcome kFailed.
  if (status = env_.SyncFolder(platform::FolderOf(target)); !status.ok())
    return fail(Because(NameOf(target) + " is written but could not be flushed to disk", status));
  return FileOutcome::kRecovered;
}

FileOutcome RecoverRun::ReplacePage(const std::string& path, const LockedFile& opened, const std::string& bytes,
                                    std::string& reason) {
  auto fail = [&](std::string why) {
    reason = std::move(why);
    return FileOutcome::kFailed;
  };
  // Only EROFS passes its status into the reason; any other CanWrite failure is reported as a
  // read-only file.
  if (Status status = env_.CanWrite(path); !status.ok())
    return fail(status.code() == EROFS ? Because("cannot write the file", status) : "the file is read-only");
  platform::StagingFile staging;
  // Staging with the opened file's status keeps the page's mode and owner on the replacement.
  Status status = Stage(path, opened.status, bytes, staging);
  if (status.ok()) {
    // Nobody may have changed the page since it was read.
    FileStatus now, atPath;
    status = opened.file->Stat(&now);
    // The open handle must be unchanged since the read and the path must still name that same
    // file; a failed Stat skips this check and fails below instead.
    if (status.ok() && (!now.UnchangedSince(opened.status) || !env_.Lookup(path, &atPath).ok() ||
                        !atPath.SameFileAs(opened.status))) {
      (void)env_.Unlink(staging.path);
      return fail("the file changed while it was being recovered");
    }
  }
  if (status.ok()) status = env_.Rename(staging.path, path);
  if (!status.ok()) {
    if (!staging.path.empty()) (void)env_.Unlink(staging.path);
    return fail(Because("cannot write the original in place of the page", status));
  }
  if (status = env_.SyncFolder(platform::FolderOf(path)); !status.ok())
    return fail(Because("the original is in place but could not be flushed to disk", status));
  return FileOutcome::kRecovered;
}

}  // namespace

RunOutcome RunRecover(const std::vector<FileItem>& files, const RecoverAccount& account, RunHost& host,
                      platform::FileEnv* env) {
  // An empty list returns kNoFiles without showing progress; with no `env` the default file
  // environment is used.
  if (files.empty()) return RunOutcome::kNoFiles;
  return RecoverRun(env ? *env : platform::DefaultFileEnv(), host, files, account).Run();
}

}  // namespace quorvel

#include "engine/unlock_run.h"

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "engine/asset_format.h"
#include "engine/asset_worker_files.h"
#include "engine/protected_page.h"
#include "engine/run_files.h"
#include "engine/run_report.h"
#include "engine/text_page.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"

namespace quorvel {
namespace {

using platform::FileEnv;
using platform::FileKind;
using platform::FileStatus;
using platform::Status;

// Restored files are flushed to disk in groups, then reported. Each flush
// waits for the blocks of the pages replaced so far to be freed, which is
// slow where the file system discards freed blocks at once: few large
// groups cost much less than many small ones.
constexpr std::size_t kGroupFiles = 1024;

struct Entry {
  std::size_t index = 0;
  std::string path;
  FileOutcome outcome = FileOutcome::kFailed;
  std::string reason;
  bool namesChanged = false;  // a rename or removal waits for the flush
  std::uint64_t device = 0;   // of the folder that changed
  std::string changedName;    // a name in that folder
};

class UnlockRun {
 public:
  UnlockRun(FileEnv& env, RunHost& host, const std::vector<FileItem>& files, const BackupPlace& backups)
      : env_(env), host_(host), files_(files), backups_(backups), report_(host, RunKind::kUnlock) {}

  RunOutcome Run();

 private:
  void UnlockFile(Entry& entry);
  Status CopyIntoPlace(const std::string& backupPath, const std::string& path, const FileStatus& backup);
  void FlushAndReport();
  // Whether `page` is a protected page the lock run made for a text file.
  bool IsOurPage(const std::string& page);
  // The protected page of the text file `path`, when there is one.
  std::optional<std::string> TextPageOf(const std::string& path);
  // A text file without a backup whose page is there, or the page of a
  // text file named itself: left in place by design, not a missing backup.
  void KeepTextPage(Entry& entry);

  FileEnv& env_;
  RunHost& host_;
  const std::vector<FileItem> files_;
  const BackupPlace& backups_;
  RunReport report_;
  std::vector<Entry> pending_;
  std::size_t changed_ = 0;
  std::set<std::string> cleanedFolders_;
  std::set<std::string> restored_;
  std::vector<std::string> putBack_;  // files restored, for the worker scripts
  bool cancelled_ = false;
  std::string unlockedExample_;  // a file whose lock the file system refused
  std::string keptPageExample_;  // the page of a text file, left in place
};

RunOutcome UnlockRun::Run() {
  host_.ShowProgress();
  host_.SetProgressStage(RunStage::kUnlocking);
  host_.SetProgressRange(1, static_cast<int>(files_.size()));
  host_.SetProgressPosition(0);
  std::size_t next = 0;
  for (; next < files_.size() && !cancelled_; ++next) {
    if (host_.CancelRequested()) {
      cancelled_ = true;
      break;
    }
    Entry entry;
    entry.index = next;
    entry.path = files_[next].path;
    UnlockFile(entry);
    if (entry.namesChanged) ++changed_;
    pending_.push_back(std::move(entry));
    host_.SetProgressPosition(static_cast<int>(next + 1));
    if (changed_ >= kGroupFiles) FlushAndReport();
  }
  FlushAndReport();
  for (; next < files_.size(); ++next)
    report_.Add({next, files_[next].path, FileOutcome::kCancelled, ""});
  // The worker script of a folder whose assets are all back has nothing
  // left to serve.
  if (!putBack_.empty()) {
    const asset::WorkerCleanup workers = asset::RemoveSpentWorkers(env_, putBack_);
    if (!workers.failed.empty()) report_.AddNote(RunNote::kAssetWorkerLeft, workers.failed.front());
  }
  host_.HideProgress();
  if (!unlockedExample_.empty()) report_.AddNote(RunNote::kNoFileLocks, unlockedExample_);
  if (!keptPageExample_.empty()) report_.AddNote(RunNote::kTextPagesKept, keptPageExample_);
  report_.Finish();
  return report_.allDone() ? RunOutcome::kCompleted : RunOutcome::kIncomplete;
}

void UnlockRun::UnlockFile(Entry& entry) {
  const std::string& path = entry.path;
  std::string backupPath = backups_.PathFor(path);
  auto fail = [&](std::string reason) {
    entry.outcome = FileOutcome::kFailed;
    entry.reason = std::move(reason);
  };
  // The same file named twice: the first time put it back.
  if (restored_.count(path)) {
    entry.outcome = FileOutcome::kRestored;
    return;
  }
  for (const std::string& folder : {platform::FolderOf(path), platform::FolderOf(backupPath)})
    if (cleanedFolders_.insert(folder).second) platform::RemoveStaleStagingFiles(env_, folder);

  FileStatus backup;
  Status status = env_.Lookup(backupPath, &backup);
  if (status.code() == ENOENT) {
    // Kept where an earlier version put the backups of a backup folder.
    if (std::optional<std::string> legacy = backups_.LegacyPathFor(path)) {
      if (FileStatus found; env_.Lookup(*legacy, &found).ok()) {
        backupPath = *legacy;
        backup = found;
        status = {};
      }
    }
  }
  if (status.code() == ENOENT || status.code() == ENAMETOOLONG) {
    entry.outcome = FileOutcome::kNoBackup;
    if (FileStatus target; env_.Lookup(path, &target).ok() && target.kind == FileKind::kOther) {
      entry.outcome = FileOutcome::kSkipped;
      entry.reason = kSpecialFileReason;
      return;
    }
    KeepTextPage(entry);
    return;
  }
  if (!status.ok()) return fail(Because("cannot look up " + NameOf(backupPath), status));
  if (backup.kind != FileKind::kRegular) return fail(NameOf(backupPath) + " " + WhatItIs(backup.kind));

  FileStatus target;
  status = env_.Lookup(path, &target);
  if (status.code() == ENOENT) return fail("the file is missing; " + NameOf(backupPath) + " is kept");
  LockedFile file;
  std::string reason;
  switch (OpenLocked(
      env_, path, &file, &reason, [] {}, [this] { return host_.CancelRequested(); })) {
    case OpenLockedResult::kOpened: break;
    case OpenLockedResult::kBusy:  // (only when not waiting)
    case OpenLockedResult::kFailed: return fail(reason);
    case OpenLockedResult::kSpecialFile:
      entry.outcome = FileOutcome::kSkipped;
      entry.reason = reason;
      return;
    case OpenLockedResult::kCancelled:
      cancelled_ = true;
      entry.outcome = FileOutcome::kCancelled;
      return;
  }

  if (file.unlocked && unlockedExample_.empty()) unlockedExample_ = path;

  auto changed = [&](const std::string& name, std::uint64_t device) {
    entry.outcome = FileOutcome::kRestored;
    entry.namesChanged = true;
    entry.device = device;
    entry.changedName = name;
  };
  auto removeBackup = [&] {
    if (Status removed = env_.Unlink(backupPath); !removed.ok())
      return fail(Because("cannot remove " + NameOf(backupPath), removed));
    changed(backupPath, backup.device);
  };
  // A second name of the file itself, left by a lock run interrupted
  // before its page took the file's place: the file is its original.
  if (backup.SameFileAs(file.status)) return removeBackup();

  // A protected asset takes its file's place whatever its name, a text
  // file's too.
  std::string head;
  status = platform::ReadFront(*file.file, asset::kMaxHeaderBytes, head);
  if (!status.ok()) return fail(Because("cannot read the file", status));
  const bool protectedAsset = asset::IsProtectedAsset(head);

  if (!protectedAsset && IsTextFilePath(path)) {
    // A lock run leaves a text file as it is, so its backup is only
    // consumed; one that differs holds text the user changed since.
    bool same = false;
    status = SameContents(env_, backupPath, *file.file, file.status.size, &same);
    if (!status.ok()) return fail(Because("cannot read " + NameOf(backupPath), status));
    if (!same) return fail("the file changed after it was locked; " + NameOf(backupPath) + " keeps the earlier text");
    removeBackup();
    if (entry.outcome == FileOutcome::kRestored && TextPageOf(path)) keptPageExample_ = path + ".htm";
    return;
  }

  bool ours = protectedAsset;
  if (!ours) status = IsProtectedPage(*file.file, &ours);
  if (!status.ok()) return fail(Because("cannot read the file", status));
  if (!ours) {
    // Put back already (by an unlock stopped before it could remove the
    // backup's copy), or never locked: only a true copy is consumed.
    bool same = false;
    status = SameContents(env_, backupPath, *file.file, file.status.size, &same);
    if (status.ok() && same) return removeBackup();
    return fail("it is not a protected page; " + NameOf(backupPath) + " is kept");
  }
  if (status = env_.CanWrite(path); !status.ok())
    return fail(status.code() == EACCES || status.code() == EPERM ? std::string("the file is read-only")
                                                                    : Because("cannot write the file", status));
  // One rename: the file is never missing in between.
  status = env_.Rename(backupPath, path);
  if (status.code() == EXDEV) status = CopyIntoPlace(backupPath, path, backup);
  if (!status.ok()) return fail(Because("cannot put the backup in place", status));
  restored_.insert(path);
  changed(path, file.status.device);
}

bool UnlockRun::IsOurPage(const std::string& page) {
  std::unique_ptr<platform::ReadableFile> file;
  bool ours = false;
  return env_.OpenForReading(page, &file).ok() && IsProtectedPage(*file, &ours).ok() && ours;
}

std::optional<std::string> UnlockRun::TextPageOf(const std::string& path) {
  if (!IsTextFilePath(path)) return std::nullopt;
  const std::string page = path + ".htm";
  if (!IsOurPage(page)) return std::nullopt;
  return page;
}

void UnlockRun::KeepTextPage(Entry& entry) {
  const std::string& path = entry.path;
  if (std::optional<std::string> page = TextPageOf(path)) {
    entry.outcome = FileOutcome::kPageKept;
    entry.reason = NameOf(path) + " itself was never changed; its page " + NameOf(*page) + " stays";
    keptPageExample_ = *page;
    return;
  }
  constexpr std::string_view kPageEnding = ".htm";
  const std::string_view named(path);
  if (named.size() <= kPageEnding.size() || !named.ends_with(kPageEnding)) return;
  const std::string text(named.substr(0, named.size() - kPageEnding.size()));
  if (!IsTextFilePath(text) || !IsOurPage(path)) return;
  entry.outcome = FileOutcome::kPageKept;
  entry.reason = "the page of " + NameOf(text) + ", which itself was never changed";
  keptPageExample_ = path;
}

// A backup kept on another file system comes back as a complete, flushed
// copy that replaces the page in one rename; the backup goes after that.
Status UnlockRun::CopyIntoPlace(const std::string& backupPath, const std::string& path, const FileStatus& backup) {
  std::unique_ptr<platform::ReadableFile> source;
  Status status = env_.OpenForReading(backupPath, &source);
  if (!status.ok()) return status;
  platform::StagingFile copy;
  status = platform::CreateStagingFile(env_, path, backup.mode, backup.uid, backup.gid, &copy);
  if (!status.ok()) return status;
  std::vector<char> buffer(256 << 10);
  for (std::uint64_t offset = 0; status.ok();) {
    std::size_t got = 0;
    status = source->ReadAt(offset, buffer.data(), buffer.size(), &got);
    if (!status.ok() || got == 0) break;
    status = copy.file->Append(buffer.data(), got);
    offset += got;
  }
  if (status.ok()) status = copy.file->Sync();
  if (status.ok()) status = env_.Rename(copy.path, path);
  if (!status.ok()) {
    (void)env_.Unlink(copy.path);
    return status;
  }
  // If this removal is lost, the next unlock finds a backup equal to the
  // file and consumes it.
  (void)env_.Unlink(backupPath);
  return {};
}

void UnlockRun::FlushAndReport() {
  std::map<std::uint64_t, std::vector<Entry*>> byDevice;
  for (Entry& entry : pending_)
    if (entry.namesChanged) byDevice[entry.device].push_back(&entry);
  for (auto& [device, onDevice] : byDevice) {
    if (env_.SyncFileSystem(onDevice.front()->changedName).ok()) continue;
    for (Entry* entry : onDevice) {
      Status status = env_.SyncFolder(platform::FolderOf(entry->changedName));
      if (status.ok()) continue;
      entry->outcome = FileOutcome::kFailed;
      entry->reason = Because("restored, but could not be flushed to disk", status);
    }
  }
  for (const Entry& entry : pending_) {
    if (entry.outcome == FileOutcome::kRestored) putBack_.push_back(entry.path);
    report_.Add({entry.index, entry.path, entry.outcome, entry.reason});
  }
  pending_.clear();
  changed_ = 0;
}

}  // namespace

RunOutcome RunUnlock(const CProjectData& project, RunHost& host) {
  return RunUnlockWith(project, host, platform::DefaultFileEnv());
}

RunOutcome RunUnlockFrom(const CProjectData& project, RunHost& host, const BackupPlace& backups) {
  return RunUnlockWith(project, host, platform::DefaultFileEnv(), backups);
}

RunOutcome RunUnlockWith(const CProjectData& project, RunHost& host, platform::FileEnv& files,
                         const BackupPlace& backups) {
  if (project.files.empty()) return RunOutcome::kNoFiles;
  return UnlockRun(files, host, project.files, backups).Run();
}

}  // namespace quorvel

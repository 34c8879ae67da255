#include "engine/group_commit.h"

#include <cerrno>
#include <utility>

#include "engine/protected_page.h"
#include "platform/file_system.h"

namespace quorvel {
namespace {

using platform::FileKind;
using platform::FileStatus;
using platform::Status;

// What the page swapped out of its place is the file as it was read: the
// same file, with the same size and modification time (an edit that keeps
// both within one tick of the file system's clock goes unseen).
bool AsRead(const FileStatus& now, const FileStatus& read) {
  return now.kind == FileKind::kRegular && now.UnchangedSince(read);
}

std::string ChangedReason(const StagedPage& job) {
  return job.outputPath == job.path ? std::string(kFileChanged) : NameOf(job.outputPath) + " changed during the run";
}

// Whether a protected page is at the job's page place now (another run's,
// whose backup this may be).
bool PageAtOutput(platform::FileEnv& env, const StagedPage& job) {
  std::unique_ptr<platform::ReadableFile> file;
  Status status = env.OpenForReading(job.outputPath, &file);
  if (status.code() == ENOENT) return false;
  bool ours = true;  // when in doubt, the backup stays
  if (status.ok()) (void)IsProtectedPage(*file, &ours);
  return ours;
}

// The backup name this run made for a page that could not follow goes,
// unless a page is in the file's place: another run may have taken it for
// its own.
void RemoveOwnBackup(platform::FileEnv& env, StagedPage& job) {
  job.backupMade = false;
  (void)RemoveBackupName(env, job.backupPath, job.madeBackup, [&] { return !PageAtOutput(env, job); });
}

}  // namespace

std::vector<CommitOutcome> GroupCommit::Commit(const std::vector<StagedPage*>& jobs) {
  if (!jobs.empty()) {
    FlushStagedData(jobs);
    bool anyBackup = false;
    for (StagedPage* job : jobs) {
      if (job->failed || job->backup == StagedPage::Backup::kNone) continue;
      MakeBackup(*job);
      anyBackup = anyBackup || job->backupMade;
    }
    if (anyBackup) FlushNewNames(jobs, /*backups=*/true);
    for (StagedPage* job : jobs)
      if (!job->failed) PutPageInPlace(*job);
    FlushNewNames(jobs, /*backups=*/false);
  }
  std::vector<CommitOutcome> outcomes;
  outcomes.reserve(jobs.size());
  for (StagedPage* job : jobs) {
    outcomes.push_back({!job->failed, job->failed ? job->reason : std::string(), job->pageInPlace,
                        job->pageInPlace && job->backupMade});
    ReleaseStagedPage(env_, *job);
  }
  return outcomes;
}

void GroupCommit::FlushStagedData(const std::vector<StagedPage*>& jobs) {
  // One flush per file system; where it fails, each file is flushed on
  // its own so that only the files that cannot be go unfinished.
  struct Staged {
    StagedPage* job;
    platform::StagingFile* file;
  };
  std::map<std::uint64_t, std::vector<Staged>> byDevice;
  for (StagedPage* job : jobs) {
    byDevice[job->source.status.device].push_back({job, &job->page});
    if (job->backupCopy.file) byDevice[DeviceOf(job->backupCopy.path, *job)].push_back({job, &job->backupCopy});
  }
  for (auto& [device, staged] : byDevice) {
    if (env_.SyncFileSystem(staged.front().file->path).ok()) continue;
    for (Staged& one : staged) {
      if (one.job->failed) continue;
      if (Status status = one.file->file->Sync(); !status.ok())
        one.job->Fail(Because("cannot flush the page to disk", status));
    }
  }
}

std::uint64_t GroupCommit::DeviceOf(const std::string& name, const StagedPage& job) {
  const std::string folder = platform::FolderOf(name);
  if (folder == platform::FolderOf(job.path)) return job.source.status.device;
  auto [known, added] = folderDevices_.try_emplace(folder, job.source.status.device);
  if (added) {
    FileStatus status;
    if (env_.Lookup(folder.empty() ? "." : folder, &status).ok()) known->second = status.device;
  }
  return known->second;
}

void GroupCommit::MakeBackup(StagedPage& job) {
  if (job.backup == StagedPage::Backup::kCopy) {
    Status status = PublishNew(env_, job.backupCopy.path, job.backupPath);
    if (status.ok()) {
      job.backupCopy.path.clear();  // it has its name now
      job.madeBackup = job.backupCopy.status;
      job.backupMade = true;
    } else if (status.code() == EEXIST) {
      CheckExistingBackup(job, "appeared during the run");
    } else {
      job.Fail(Because("cannot make the backup", status));
    }
    return;
  }
  // The page takes over the file's name, so the file itself lives on as
  // the backup under a second name.
  Status status = env_.Link(job.path, job.backupPath);
  if (status.ok()) {
    // The name may have been given to another file since it was read.
    // A name we just made for another file holds nothing of its own.
    FileStatus linked;
    status = env_.Lookup(job.backupPath, &linked);
    if (status.ok() && !linked.SameFileAs(job.source.status)) {
      (void)env_.Unlink(job.backupPath);
      return job.Fail(kFileChanged);
    }
    job.madeBackup = job.source.status;
    job.backupMade = true;
    if (!status.ok()) job.Fail(Because("cannot look up " + NameOf(job.backupPath), status));
  } else if (status.code() == EEXIST) {
    CheckExistingBackup(job, "appeared during the run");
  } else if (NoHardLinks(status.code())) {
    CopyBackup(job);
  } else {
    job.Fail(Because("cannot make the backup", status));
  }
}

// Where the file system has no second names: a complete copy, flushed,
// that appears under the backup's name only when whole.
void GroupCommit::CopyBackup(StagedPage& job) {
  const FileStatus& source = job.source.status;
  platform::StagingFile copy;
  Status status = platform::CreateStagingFile(env_, job.backupPath, source.mode, source.uid, source.gid, &copy);
  for (std::uint64_t offset = 0; status.ok();) {
    std::size_t got = 0;
    status = job.source.file->ReadAt(offset, buffers_.read(), PageBuffers::kReadChunk, &got);
    if (!status.ok() || got == 0) break;
    status = copy.file->Append(buffers_.read(), got);
    offset += got;
  }
  if (status.ok()) status = copy.file->Sync();
  if (status.ok()) status = PublishNew(env_, copy.path, job.backupPath);
  if (status.ok()) {
    job.madeBackup = copy.status;
    job.backupMade = true;
    return;
  }
  if (!copy.path.empty()) (void)env_.Unlink(copy.path);
  if (status.code() == EEXIST) {
    CheckExistingBackup(job, "appeared during the run");
  } else {
    job.Fail(Because("cannot make the backup", status));
  }
}

void GroupCommit::CheckExistingBackup(StagedPage& job, const std::string& when) {
  FileStatus existing;
  Status status = env_.Lookup(job.backupPath, &existing);
  if (status.ok() && existing.kind == FileKind::kRegular && existing.SameFileAs(job.source.status)) return;
  bool same = false;
  if (status.ok()) status = SameContents(env_, job.backupPath, *job.source.file, job.source.status.size, &same);
  if (!status.ok()) return job.Fail(Because("cannot read " + NameOf(job.backupPath), status));
  if (!same) job.Fail(NameOf(job.backupPath) + " " + when + " and is not a copy of this file");
}

void GroupCommit::FlushNewNames(const std::vector<StagedPage*>& jobs, bool backups) {
  std::map<std::uint64_t, std::vector<StagedPage*>> byDevice;
  for (StagedPage* job : jobs) {
    if (backups ? (job->backupMade && !job->failed) : job->pageInPlace)
      byDevice[backups ? DeviceOf(job->backupPath, *job) : job->source.status.device].push_back(job);
  }
  for (auto& [device, onDevice] : byDevice) {
    const std::string& anyName = backups ? onDevice.front()->backupPath : onDevice.front()->outputPath;
    if (env_.SyncFileSystem(anyName).ok()) continue;
    for (StagedPage* job : onDevice) {
      const std::string& name = backups ? job->backupPath : job->outputPath;
      Status status = env_.SyncFolder(platform::FolderOf(name));
      if (status.ok()) continue;
      if (backups) {
        job->Fail(Because("cannot flush the backup to disk", status));
      } else {
        job->Fail(Because("the page is in place but could not be flushed to disk", status));
      }
    }
  }
}

// The page takes the place of what it replaces in one swap of names, and
// what came out is checked: an editor's save or another run's page that
// landed after the file was read goes back where it was, and the file is
// reported as changed. Checking first and renaming after would lose a
// save landing in between.
void GroupCommit::PutPageInPlace(StagedPage& job) {
  FileStatus now;
  Status status = job.source.file->Stat(&now);
  if (!status.ok()) return job.Fail(Because("cannot read the file", status));
  if (!now.UnchangedSince(job.source.status)) return job.Fail(kFileChanged);
  if (job.replaces) {
    status = env_.Exchange(job.page.path, job.outputPath);
    if (platform::NoExchange(status.code())) return ReplaceWithoutExchange(job);
    if (!status.ok()) return job.Fail(Because("cannot put the page in place", status));
    job.swappedOut = job.page.path;
    job.page.path.clear();
    job.pageInPlace = true;
    FileStatus out;
    status = env_.Lookup(job.swappedOut, &out);
    if (!status.ok() || !AsRead(out, *job.replaces)) return TakeBack(job, ChangedReason(job));
  } else {
    FileStatus atOutput;
    status = env_.Lookup(job.outputPath, &atOutput);
    if (status.code() != ENOENT) return job.Fail(NameOf(job.outputPath) + " appeared during the run");
    status = PublishNew(env_, job.page.path, job.outputPath);
    if (!status.ok()) return job.Fail(Because("cannot put the page in place", status));
    job.page.path.clear();  // it has its name now
    job.pageInPlace = true;
  }
  // A text file stays where it is: edited since it was read, it would be
  // ahead of its page.
  if (job.outputPath != job.path) {
    FileStatus text;
    status = env_.Lookup(job.path, &text);
    if (!status.ok() || !AsRead(text, job.source.status)) return TakeBack(job, kFileChanged);
  }
  if (job.wantsBackup) EnsureBackup(job);
  if (job.pageInPlace && !job.swappedOut.empty()) {
    // The file as read lives on under the backup's name, if asked for.
    (void)env_.Unlink(job.swappedOut);
    job.swappedOut.clear();
  }
}

// Nothing can be put back after the rename here: the backup is checked
// before it, and a save landing between the check and the rename is lost.
void GroupCommit::ReplaceWithoutExchange(StagedPage& job) {
  if (job.wantsBackup) {
    FileStatus found;
    Status status = env_.Lookup(job.backupPath, &found);
    bool same = status.ok() && found.kind == FileKind::kRegular && found.SameFileAs(job.source.status);
    if (status.ok() && !same && found.kind == FileKind::kRegular)
      status = SameContents(env_, job.backupPath, *job.source.file, job.source.status.size, &same);
    if (!status.ok()) return job.Fail(Because("cannot read " + NameOf(job.backupPath), status));
    if (!same) return job.Fail(NameOf(job.backupPath) + " changed during the run and is not a copy of this file");
  }
  if (job.outputPath != job.path) {
    FileStatus text;
    Status status = env_.Lookup(job.path, &text);
    if (!status.ok() || !AsRead(text, job.source.status)) return job.Fail(kFileChanged);
  }
  FileStatus atOutput;
  Status status = env_.Lookup(job.outputPath, &atOutput);
  if (!status.ok() || !AsRead(atOutput, *job.replaces)) return job.Fail(ChangedReason(job));
  status = env_.Rename(job.page.path, job.outputPath);
  if (!status.ok()) return job.Fail(Because("cannot put the page in place", status));
  job.page.path.clear();
  job.pageInPlace = true;
}

// With the page in place, its backup must be there and a true copy. Where
// file locks do not work, another run may have removed the backup name
// both runs took for theirs (its own page failed): it is made again from
// the file as read.
void GroupCommit::EnsureBackup(StagedPage& job) {
  FileStatus found;
  Status status = env_.Lookup(job.backupPath, &found);
  if (status.ok() && found.kind == FileKind::kRegular && found.SameFileAs(job.source.status)) return;
  if (status.code() == ENOENT) {
    if (!job.swappedOut.empty() && job.outputPath == job.path &&
        PublishNew(env_, job.swappedOut, job.backupPath).ok()) {
      job.swappedOut.clear();
      job.madeBackup = job.source.status;
      job.backupMade = true;
      return;
    }
    CopyBackup(job);
    if (job.failed) TakeBack(job, job.reason);
    return;
  }
  bool same = false;
  if (status.ok() && found.kind == FileKind::kRegular)
    status = SameContents(env_, job.backupPath, *job.source.file, job.source.status.size, &same);
  if (status.ok() && same) return;
  TakeBack(job, status.ok() ? NameOf(job.backupPath) + " changed during the run and is not a copy of this file"
                            : Because("cannot read " + NameOf(job.backupPath), status));
}

void GroupCommit::TakeBack(StagedPage& job, const std::string& reason) {
  job.Fail(reason);
  if (!job.pageInPlace) return;
  // Only our own page is taken back, never a file saved there since.
  FileStatus atOutput;
  if (!env_.Lookup(job.outputPath, &atOutput).ok() || !atOutput.SameFileAs(job.page.status)) {
    job.pageInPlace = false;
    return;
  }
  Status status = job.swappedOut.empty() ? env_.Unlink(job.outputPath)
                                         : env_.Exchange(job.swappedOut, job.outputPath);
  if (!status.ok()) {
    job.reason += "; the page stays in its place (" + status.Text() + ")";
    return;
  }
  job.pageInPlace = false;
  if (job.swappedOut.empty()) return;
  FileStatus back;
  if (env_.Lookup(job.swappedOut, &back).ok() && back.SameFileAs(job.page.status)) (void)env_.Unlink(job.swappedOut);
  job.swappedOut.clear();
}

NameRemoval RemoveBackupName(platform::FileEnv& env, const std::string& name, const FileStatus& expected,
                                               const std::function<bool()>& removable) {
  const std::string taken = platform::StagingNameFor(name);
  Status status = env.RenameNoReplace(name, taken);
  if (NoRenameNoReplace(status.code())) status = env.Rename(name, taken);
  if (!status.ok()) return NameRemoval::kFailed;
  FileStatus found;
  const bool expectedOne = env.Lookup(taken, &found).ok() && found.SameFileAs(expected);
  if (expectedOne && removable()) {
    (void)env.Unlink(taken);
    return NameRemoval::kRemoved;
  }
  status = PublishNew(env, taken, name);
  // Made again meanwhile by the run that relies on it: this one is a
  // second copy.
  if (status.code() == EEXIST && expectedOne) (void)env.Unlink(taken);
  return NameRemoval::kKept;
}

// Removes what the job staged and did not put in place, a backup name it
// made for a page that could not follow, and releases its files.
void ReleaseStagedPage(platform::FileEnv& env, StagedPage& job) {
  if (job.failed && job.backupMade && !job.pageInPlace) RemoveOwnBackup(env, job);
  if (!job.page.path.empty()) (void)env.Unlink(job.page.path);
  if (!job.backupCopy.path.empty()) (void)env.Unlink(job.backupCopy.path);
  job.page = {};
  job.backupCopy = {};
  job.source = {};
}

}  // namespace quorvel

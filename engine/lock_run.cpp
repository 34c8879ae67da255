#include "engine/lock_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "engine/content_transforms.h"
#include "engine/credential_table.h"
#include "engine/encodings.h"
#include "engine/file_workers.h"
#include "engine/page_charset.h"
#include "engine/page_template.h"
#include "engine/page_writer.h"
#include "engine/protected_page.h"
#include "engine/run_files.h"
#include "engine/run_report.h"
#include "engine/site_exposure.h"
#include "engine/strong_format.h"
#include "engine/text_charset.h"
#include "engine/text_page.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "platform/temp_file.h"
#include "platform/tool_paths.h"

namespace quorvel {
namespace {

using platform::FileEnv;
using platform::FileKind;
using platform::FileStatus;
using platform::Status;

// Pages and backups are written in groups that are flushed to disk
// together: a few flushes per group instead of several per file.
constexpr std::uint64_t kGroupBytes = 64 << 20;
constexpr std::size_t kMostGroupFiles = 256;
// Templates are read whole; a larger one is not a page template.
constexpr std::uint64_t kMostTemplateBytes = 16 << 20;
constexpr const char* kFileChanged = "the file changed while it was being locked";

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::optional<std::string> ReadTemplate(FileEnv& env, const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::unique_ptr<platform::ReadableFile> file;
  FileStatus status;
  if (!env.OpenForReading(path, &file).ok() || !file->Stat(&status).ok()) return std::nullopt;
  if (status.kind != FileKind::kRegular || status.size > kMostTemplateBytes) return std::nullopt;
  std::string text;
  if (!platform::ReadFront(*file, static_cast<std::size_t>(status.size), text).ok()) return std::nullopt;
  // A template is text: it ends at its first zero byte.
  text.resize(UpToFirstZero(text).size());
  return text;
}

// The start of a file, as much as its charset is told from.
Status ReadSample(platform::ReadableFile& file, std::uint64_t size, std::string& sample) {
  return platform::ReadFront(file, static_cast<std::size_t>(std::min<std::uint64_t>(size, kPageCharsetSample)), sample);
}

using TransformChain = std::vector<std::unique_ptr<ContentTransform>>;

// The transforms before encryption, made fresh for each pass over a file:
// a text file is decoded from its own encoding and wrapped as a page (with
// `title`); with "double bytes" the page is rewritten as ASCII from the
// charset it is in. `sample` is the file's start (the whole file when
// `wholeFile`).
std::function<TransformChain()> TransformsFor(const std::string& title, bool textFile, bool doubleByte,
                                              std::string_view sample, bool wholeFile) {
  if (textFile) {
    const std::string charset = DetectTextCharset(sample, wholeFile);
    const ByteOrderMark mark = FindByteOrderMark(sample);
    const std::size_t skipBytes = mark.length > 0 && mark.charset == charset ? mark.length : 0;
    std::optional<PageCharset> pageCharset;
    if (doubleByte) {
      std::string start;
      AppendTextPageStart(title, start);
      pageCharset = FindPageCharset(start, false);
    }
    return [title, charset, skipBytes, pageCharset] {
      TransformChain chain;
      chain.push_back(std::make_unique<TextDecodeTransform>(charset, skipBytes));
      chain.push_back(std::make_unique<TextPageTransform>(title));
      if (pageCharset) chain.push_back(std::make_unique<PageCharRefTransform>(*pageCharset));
      return chain;
    };
  }
  if (!doubleByte) return {};
  const PageCharset pageCharset = FindPageCharset(sample, wholeFile);
  return [pageCharset] {
    TransformChain chain;
    chain.push_back(std::make_unique<PageCharRefTransform>(pageCharset));
    return chain;
  };
}

// How many files may be staged in a group, and prepared ahead of their
// turn: as many as a group, so that the workers go on with the next group
// all the while the calling thread flushes and commits one. Each holds up
// to three files open (the file, its page and its backup copy); leave room
// for the rest of the process and for a second run.
struct OpenFileBudget {
  std::size_t groupFiles;
  std::size_t aheadFiles;
};
OpenFileBudget BudgetOpenFiles(std::size_t threads) {
  const std::size_t limit = platform::OpenFileLimit();
  const std::size_t slots = limit > 64 ? (limit - 64) / 6 : 0;
  const std::size_t ahead = threads > 1 ? std::min(slots / 3, kMostGroupFiles) : 0;
  return {std::clamp<std::size_t>(slots - ahead, 4, kMostGroupFiles), ahead};
}

// One file whose page (and backup copy) is written and waits for its
// group to be committed.
struct StagedPage {
  std::string path;
  std::string outputPath;
  std::string backupPath;
  LockedFile source;  // keeps the file locked until the group is done
  // What the output path must still name when the page takes its place;
  // none when the page is a new file.
  std::optional<FileStatus> replaces;
  platform::StagingFile page;
  enum class Backup { kNone, kLink, kCopy } backup = Backup::kNone;
  platform::StagingFile backupCopy;  // kCopy: the copy, complete
  bool wantsBackup = false;          // the page may take its place only with a backup
  platform::FileStatus madeBackup;   // what this run put under the backup's name
  // Once the page has been swapped into its place: the name that now holds
  // what was there before (the file as read), until it is removed.
  std::string swappedOut;

  bool failed = false;
  std::string reason;
  bool backupMade = false;  // this commit gave the backup its name
  bool pageInPlace = false;

  void Fail(std::string why) {
    failed = true;
    reason = std::move(why);
  }
};

// What a run of strong pages needs before its first file: the accounts
// whose keys it derives, and the iterations.
struct StrongPlan {
  std::vector<strong::StrongAccounts::Credentials> accounts;
  std::vector<strong::Key> links;
  std::uint32_t iterations = strong::kDefaultIterations;
};

// One file of the run, in file order, from the time it is taken up until
// it is reported.
struct Entry {
  std::size_t index = 0;
  std::string path;
  std::string outputPath;
  std::string backupPath;
  std::string rowPath;  // the result row's path
  FileOutcome outcome = FileOutcome::kFailed;
  std::string reason;
  std::unique_ptr<StagedPage> staged;
  std::optional<std::uint64_t> rowSize;  // known without looking it up

  bool takenUp = false;   // its names are among the group's targets
  bool prepared = false;  // opened and checked: staged, or its outcome final
  // Prepared ahead of its turn, it found the file in use: the calling
  // thread prepares it again at its turn, waiting for the file.
  bool busy = false;
  PageWriteResult written;  // of the staged page
};

class LockRun {
 public:
  LockRun(FileEnv& env, RunHost& host, CProjectData& project, const std::vector<PagePiece>& pieces,
          const CredentialAccounts& accounts, const BackupPlace& backups, const StrongPlan* strongPlan,
          std::size_t threads)
      : env_(env),
        host_(host),
        project_(project),
        files_(project.files),
        doubleByte_(project.options.doubleByte),
        backupFiles_(project.options.backupFiles),
        pieces_(pieces),
        accounts_(accounts),
        backups_(backups),
        strongPlan_(strongPlan),
        report_(host),
        wantedThreads_(threads),
        threads_(RunWorkerCount(threads, files_.size())),
        budget_(BudgetOpenFiles(threads_)) {}

  RunOutcome Run();

 private:
  // Derives the keys of a strong run's accounts; false when cancelled.
  bool DeriveStrongKeys();
  // Prepares and writes the file `index` unless it was prepared ahead,
  // waits for its page, and adds it to the group.
  void TakeTurn(std::size_t index);
  std::unique_ptr<Entry> NewEntry(std::size_t index) const;
  // Whether the group, or a file taken up ahead, writes one of the names
  // `entry` reads or writes: it must then be read as that group leaves it.
  bool Conflicts(const Entry& entry) const;
  void TakeUp(Entry& entry);
  void ForgetTargets(Entry& entry);
  // Takes up the files after `from` that may be prepared ahead of their
  // turn, and hands them to the workers.
  void FillAhead(std::size_t from);
  // Puts back the files from `from` on that were taken up ahead: they stay
  // as they are until their turn.
  void DropAhead(std::size_t from);
  void CleanFolderOnce(const std::string& folder);

  // The work on a file that needs neither the host nor the run's state;
  // on a worker thread when there are several.
  void Work(Entry& entry, PageBuffers& buffers);
  // Runs `step` on `entry`; running out of memory there is that file's
  // failure alone: what it staged is removed, and the run goes on.
  template <typename Step>
  void FailAloneOnOutOfMemory(Entry& entry, Step&& step);
  // Opens and checks the file, and creates its staging files. `ahead`:
  // gives up (busy) rather than wait for a file another run holds.
  void Prepare(Entry& entry, bool ahead);
  void WritePage(Entry& entry, PageBuffers& buffers);
  // On the calling thread once the page is written.
  void Finish(Entry& entry);

  void CommitGroup();
  void FlushStagedData(const std::vector<StagedPage*>& jobs);
  // The device of the folder `name` is in (backups may be kept elsewhere).
  std::uint64_t DeviceOf(const std::string& name, const StagedPage& job);
  void MakeBackup(StagedPage& job);
  void CopyBackup(StagedPage& job);
  void CheckExistingBackup(StagedPage& job, const std::string& when);
  void FlushNewNames(const std::vector<StagedPage*>& jobs, bool backups);
  void PutPageInPlace(StagedPage& job);
  // Where the file system cannot swap names: checks, then renames over.
  void ReplaceWithoutExchange(StagedPage& job);
  void EnsureBackup(StagedPage& job);
  // Puts back what the page replaced, as long as the page is still ours,
  // and fails the job with `reason`.
  void TakeBack(StagedPage& job, const std::string& reason);
  void RemoveOwnBackup(StagedPage& job);
  // Removes the backup name `name` while it names `expected` and
  // `removable()` says nothing relies on it. The name is moved out of the
  // way first and put back when it must stay, so that a run whose page
  // took its file's place meanwhile, checking its backup afterwards, finds
  // it missing and makes it again.
  enum class NameRemoval { kRemoved, kKept, kFailed };
  NameRemoval RemoveBackupName(const std::string& name, const FileStatus& expected,
                               const std::function<bool()>& removable);
  // Whether a protected page is at the job's page place now (another
  // run's, whose backup this may be).
  bool PageAtOutput(const StagedPage& job);
  void ReleaseJob(StagedPage& job);
  void ReportPending();

  FileEnv& env_;
  RunHost& host_;
  CProjectData& project_;
  const std::vector<FileItem> files_;
  const bool doubleByte_;
  const bool backupFiles_;
  const std::vector<PagePiece>& pieces_;
  const CredentialAccounts& accounts_;
  const BackupPlace& backups_;
  const StrongPlan* strongPlan_;  // null for the compatible format
  std::optional<strong::StrongAccounts> strongAccounts_;
  RunReport report_;
  const std::size_t wantedThreads_;  // as asked: 0 for one per usable core
  const std::size_t threads_;
  const OpenFileBudget budget_;

  PageBuffers buffers_;  // the calling thread's
  std::vector<std::unique_ptr<Entry>> pending_;  // the group, in file order
  std::size_t stagedCount_ = 0;
  std::uint64_t stagedBytes_ = 0;
  // The names the group and the files taken up ahead read or write.
  std::multiset<std::string> groupTargets_;
  std::set<std::string> cleanedFolders_;
  std::map<std::string, std::uint64_t> folderDevices_;
  bool cancelled_ = false;
  bool backupsMade_ = false;  // the run made new backups
  // A file whose lock the file system refused; noted once at the end.
  std::mutex unlockedMutex_;
  std::string unlockedExample_;

  // Files taken up ahead of their turn, by index: those in (turn, aheadEnd_).
  std::vector<std::unique_ptr<Entry>> ahead_;
  std::size_t aheadEnd_ = 0;
  std::vector<PageBuffers> workerBuffers_;
  // Last, so that its threads stop before anything they use goes.
  std::unique_ptr<FileWorkers> workers_;
};

bool LockRun::DeriveStrongKeys() {
  const std::size_t count = strongPlan_->accounts.size();
  host_.SetProgressStage("Making the key of each account", "accounts");
  host_.SetProgressRange(1, static_cast<int>(count));
  host_.SetProgressPosition(0);
  strongAccounts_ = strong::StrongAccounts::Derive(
      strongPlan_->accounts, strongPlan_->iterations, [this] { return host_.CancelRequested(); },
      [this](std::size_t derived) {
        host_.SetProgressPosition(static_cast<int>(derived));
        host_.PumpEvents();
      },
      wantedThreads_);
  if (strongAccounts_) strongAccounts_->AddLinks(strongPlan_->links);
  return strongAccounts_.has_value();
}

RunOutcome LockRun::Run() {
  host_.ShowProgress();
  // A strong run first derives each account's key, the slow part by design;
  // cancelled there, it leaves every file as it is.
  if (strongPlan_ && !DeriveStrongKeys()) cancelled_ = true;
  host_.SetProgressStage("Locking", "files");
  host_.SetProgressRange(1, static_cast<int>(files_.size()));
  host_.SetProgressPosition(0);
  project_.lockedFiles.clear();
  host_.ClearResultRows();

  if (threads_ > 1) {
    ahead_.resize(files_.size());
    workerBuffers_.resize(threads_);
    workers_ = std::make_unique<FileWorkers>(threads_, files_.size(), [this](std::size_t item, std::size_t worker) {
      Work(*ahead_[item], workerBuffers_[worker]);
    });
  }

  std::size_t next = 0;
  int progress = 1;
  for (; next < files_.size() && !cancelled_; ++next) {
    if (host_.CancelRequested()) {
      cancelled_ = true;
      break;
    }
    TakeTurn(next);
    host_.SetProgressPosition(progress++);
    host_.PumpEvents();
    if (stagedCount_ >= budget_.groupFiles || stagedBytes_ >= kGroupBytes) CommitGroup();
  }
  // Files already written are finished; the rest stay as they are.
  DropAhead(next);
  workers_.reset();
  CommitGroup();
  for (; next < files_.size(); ++next) {
    std::unique_ptr<Entry> entry = NewEntry(next);
    entry->outcome = FileOutcome::kCancelled;
    pending_.push_back(std::move(entry));
  }
  ReportPending();

  host_.HideProgress();
  host_.AutoSizeResultColumns();
  const bool allDone = report_.allDone();
  host_.ShowMessage(allDone ? std::string("Lock File(s) successfully!") : report_.NotDoneText("locked"));
  // What would give the protected content away if the folder were
  // published as it is.
  std::vector<std::string> paths;
  for (const FileItem& file : files_) paths.push_back(file.path);
  for (const std::string& index : FindSearchIndexes(paths)) host_.ShowNote(SearchIndexNote(index));
  if (backupsMade_ && backups_.Beside()) host_.ShowNote(kBackupsBesidePagesNote);
  if (!unlockedExample_.empty()) host_.ShowNote(NoFileLocksNote(unlockedExample_));
  return allDone ? RunOutcome::kCompleted : RunOutcome::kIncomplete;
}

std::unique_ptr<Entry> LockRun::NewEntry(std::size_t index) const {
  auto entry = std::make_unique<Entry>();
  entry->index = index;
  entry->path = entry->rowPath = files_[index].path;
  entry->outputPath = IsTextFilePath(entry->path) ? entry->path + ".htm" : entry->path;
  entry->backupPath = backups_.PathFor(entry->path);
  return entry;
}

bool LockRun::Conflicts(const Entry& entry) const {
  return groupTargets_.count(entry.path) > 0 || groupTargets_.count(entry.outputPath) > 0 ||
         groupTargets_.count(entry.backupPath) > 0;
}

void LockRun::TakeUp(Entry& entry) {
  entry.takenUp = true;
  groupTargets_.insert(entry.path);
  if (entry.outputPath != entry.path) groupTargets_.insert(entry.outputPath);
  groupTargets_.insert(entry.backupPath);
  CleanFolderOnce(platform::FolderOf(entry.path));
  if (!backups_.Beside()) CleanFolderOnce(platform::FolderOf(entry.backupPath));
}

void LockRun::TakeTurn(std::size_t index) {
  std::unique_ptr<Entry> entry;
  if (workers_ && ahead_[index]) {
    FillAhead(index + 1);
    workers_->WaitFor(index);
    entry = std::move(ahead_[index]);
    if (entry->busy) {
      // In use by another run when its turn had not come: wait for it now.
      entry = NewEntry(index);
      entry->takenUp = true;
      FailAloneOnOutOfMemory(*entry, [&] {
        Prepare(*entry, /*ahead=*/false);
        if (entry->staged) WritePage(*entry, buffers_);
      });
    }
  } else {
    // Not taken up ahead: nothing after it is either.
    entry = NewEntry(index);
    if (Conflicts(*entry)) CommitGroup();
    TakeUp(*entry);
    FailAloneOnOutOfMemory(*entry, [&] { Prepare(*entry, /*ahead=*/false); });
    if (entry->staged && workers_) {
      ahead_[index] = std::move(entry);
      workers_->Submit(index);
      aheadEnd_ = std::max(aheadEnd_, index + 1);
      FillAhead(index + 1);
      workers_->WaitFor(index);
      entry = std::move(ahead_[index]);
    } else if (entry->staged) {
      FailAloneOnOutOfMemory(*entry, [&] { WritePage(*entry, buffers_); });
    }
  }
  Finish(*entry);
  pending_.push_back(std::move(entry));
}

void LockRun::FillAhead(std::size_t from) {
  const std::size_t end = std::min(files_.size(), from + budget_.aheadFiles);
  for (std::size_t index = std::max(aheadEnd_, from); index < end; ++index) {
    std::unique_ptr<Entry> entry = NewEntry(index);
    if (Conflicts(*entry)) return;
    TakeUp(*entry);
    ahead_[index] = std::move(entry);
    workers_->Submit(index);
    aheadEnd_ = index + 1;
  }
}

void LockRun::DropAhead(std::size_t from) {
  if (!workers_) return;
  workers_->Quiesce();
  for (std::size_t index = from; index < aheadEnd_; ++index) {
    std::unique_ptr<Entry> entry = std::move(ahead_[index]);
    if (!entry) continue;
    ForgetTargets(*entry);
    if (entry->staged) ReleaseJob(*entry->staged);
  }
  aheadEnd_ = std::min(aheadEnd_, from);
}

void LockRun::ForgetTargets(Entry& entry) {
  if (!entry.takenUp) return;
  entry.takenUp = false;
  groupTargets_.erase(groupTargets_.find(entry.path));
  if (entry.outputPath != entry.path) groupTargets_.erase(groupTargets_.find(entry.outputPath));
  groupTargets_.erase(groupTargets_.find(entry.backupPath));
}

void LockRun::CleanFolderOnce(const std::string& folder) {
  if (cleanedFolders_.insert(folder).second) platform::RemoveStaleStagingFiles(env_, folder);
}

void LockRun::Work(Entry& entry, PageBuffers& buffers) {
  FailAloneOnOutOfMemory(entry, [&] {
    if (!entry.prepared) Prepare(entry, /*ahead=*/true);
    if (entry.staged) WritePage(entry, buffers);
  });
}

template <typename Step>
void LockRun::FailAloneOnOutOfMemory(Entry& entry, Step&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    if (entry.staged) ReleaseJob(*entry.staged);
    entry.staged.reset();
    entry.busy = false;
    entry.outcome = FileOutcome::kFailed;
    entry.reason = "there is not enough memory to lock it";
  }
}

void LockRun::Prepare(Entry& entry, bool ahead) {
  const std::string& path = entry.path;
  const bool textFile = IsTextFilePath(path);
  const std::string& outputPath = entry.outputPath;
  const std::string& backupPath = entry.backupPath;
  auto fail = [&](std::string reason) {
    entry.outcome = FileOutcome::kFailed;
    entry.reason = std::move(reason);
  };
  entry.prepared = true;
  auto job = std::make_unique<StagedPage>();
  // However this ends before the job is handed on, an exception included,
  // what it staged is removed and its files released.
  struct ReleaseUnlessHandedOn {
    LockRun& run;
    std::unique_ptr<StagedPage>& job;
    ~ReleaseUnlessHandedOn() {
      if (job) run.ReleaseJob(*job);
    }
  } release{*this, job};
  job->path = path;
  job->outputPath = outputPath;
  job->backupPath = backupPath;
  std::string reason;
  const OpenLockedResult opened =
      ahead ? TryOpenLocked(env_, path, &job->source, &reason)
            : OpenLocked(
                  env_, path, &job->source, &reason,
                  [this, &entry] {
                    // Holding nothing while we wait, two runs never wait
                    // for each other.
                    DropAhead(entry.index + 1);
                    CommitGroup();
                  },
                  [this] { return host_.CancelRequested(); });
  switch (opened) {
    case OpenLockedResult::kOpened: break;
    case OpenLockedResult::kFailed: return fail(reason);
    case OpenLockedResult::kSpecialFile:
      entry.outcome = FileOutcome::kSkipped;
      entry.reason = reason;
      return;
    case OpenLockedResult::kBusy:
      entry.prepared = false;
      entry.busy = true;
      return;
    case OpenLockedResult::kCancelled:
      cancelled_ = true;
      entry.outcome = FileOutcome::kCancelled;
      return;
  }
  if (job->source.unlocked) {
    std::lock_guard<std::mutex> lock(unlockedMutex_);
    if (unlockedExample_.empty()) unlockedExample_ = path;
  }
  const FileStatus& source = job->source.status;
  entry.rowSize = source.size;
  job->wantsBackup = backupFiles_;
  if (source.size == 0) {
    entry.outcome = FileOutcome::kSkipped;
    return;
  }

  // The page takes the place of the file, or of a page of ours beside a
  // text file; a file the user made read-only is left alone.
  if (!textFile) {
    if (Status status = env_.CanWrite(path); !status.ok())
      return fail(status.code() == EACCES || status.code() == EPERM ? std::string("the file is read-only")
                                                                      : Because("cannot write the file", status));
    job->replaces = source;
  } else {
    FileStatus existing;
    Status status = env_.Lookup(outputPath, &existing);
    if (status.ok()) {
      if (existing.kind != FileKind::kRegular)
        return fail(NameOf(outputPath) + " exists and " + WhatItIs(existing.kind));
      std::unique_ptr<platform::ReadableFile> page;
      bool ours = false;
      status = env_.OpenForReading(outputPath, &page);
      if (status.ok()) status = IsProtectedPage(*page, &ours);
      if (!status.ok()) return fail(Because("cannot read " + NameOf(outputPath), status));
      if (!ours) return fail(NameOf(outputPath) + " already exists and is not a protected page");
      if (!env_.CanWrite(outputPath).ok()) return fail(NameOf(outputPath) + " is read-only");
      job->replaces = existing;
    } else if (status.code() != ENOENT && status.code() != ENAMETOOLONG) {
      return fail(Because("cannot look up " + NameOf(outputPath), status));
    }
  }

  // A backup that is already there must be a copy of this very file, or
  // an unlock would later put something else in its place.
  bool backupPresent = false;
  {
    FileStatus existing;
    Status status = env_.Lookup(backupPath, &existing);
    if (status.ok()) {
      if (existing.kind != FileKind::kRegular)
        return fail(NameOf(backupPath) + " exists and " + WhatItIs(existing.kind));
      if (existing.SameFileAs(source)) {
        // A second name of the file, left by a run interrupted between
        // making the backup and putting the page in place. Where it cannot
        // be removed (a folder where only its owner may remove names), it
        // is a true copy all the same and serves as the backup.
        switch (RemoveBackupName(backupPath, source, [&] {
          FileStatus atPath;
          return env_.Lookup(path, &atPath).ok() && atPath.SameFileAs(source);
        })) {
          case NameRemoval::kRemoved: break;
          case NameRemoval::kKept: return fail(kFileChanged);
          case NameRemoval::kFailed: backupPresent = true;
        }
      } else {
        if (!textFile) {
          bool ours = false;
          status = IsProtectedPage(*job->source.file, &ours);
          if (!status.ok()) return fail(Because("cannot read the file", status));
          if (ours) {
            entry.outcome = FileOutcome::kAlreadyProtected;
            return;
          }
        }
        bool same = false;
        status = SameContents(env_, backupPath, *job->source.file, source.size, &same);
        if (!status.ok()) return fail(Because("cannot read " + NameOf(backupPath), status));
        if (!same) return fail(NameOf(backupPath) + " already exists and is not a copy of this file");
        backupPresent = true;
      }
    } else if (status.code() != ENOENT && status.code() != ENAMETOOLONG) {
      // (a name too long for the file system names no file)
      return fail(Because("cannot look up " + NameOf(backupPath), status));
    }
  }
  if (backupFiles_ && !backupPresent) {
    job->backup = textFile ? StagedPage::Backup::kCopy : StagedPage::Backup::kLink;
    // A backup folder outside the site mirrors the site's folders.
    if (!backups_.Beside()) {
      if (Status status = platform::MakeFolders(env_, platform::FolderOf(backupPath)); !status.ok())
        return fail(Because("cannot make the backup folder", status));
    }
  }

  // The page's permission bits and owner are those of the file it
  // replaces; a new page beside a text file gets the default bits.
  const FileStatus like =
      job->replaces ? *job->replaces : FileStatus{.mode = static_cast<std::uint32_t>(platform::DefaultFileMode()),
                                                  .uid = static_cast<std::uint32_t>(::geteuid()),
                                                  .gid = static_cast<std::uint32_t>(::getegid())};
  if (Status status = platform::CreateStagingFile(env_, outputPath, like.mode, like.uid, like.gid, &job->page);
      !status.ok())
    return fail(Because("cannot create the page in the folder", status));
  if (job->backup == StagedPage::Backup::kCopy) {
    if (Status status =
            platform::CreateStagingFile(env_, backupPath, source.mode, source.uid, source.gid, &job->backupCopy);
        !status.ok()) {
      ReleaseJob(*job);
      return fail(Because("cannot create the backup copy in the folder", status));
    }
  }

  entry.outcome = FileOutcome::kLocked;
  entry.staged = std::move(job);
}

void LockRun::WritePage(Entry& entry, PageBuffers& buffers) {
  StagedPage& job = *entry.staged;
  const FileStatus& source = job.source.status;
  const bool textFile = IsTextFilePath(job.path);
  std::function<TransformChain()> makeTransforms;
  if (textFile || doubleByte_) {
    if (Status status = ReadSample(*job.source.file, source.size, buffers.sample); !status.ok()) {
      entry.written = {PageWriteResult::Kind::kFailed, Because("cannot read the file", status), 0};
      return;
    }
    makeTransforms = TransformsFor(textFile ? platform::BaseName(job.path) : std::string(), textFile, doubleByte_,
                                   buffers.sample, source.size <= kPageCharsetSample);
  }

  // Each file gets a content key of its own, so no two pages share a
  // keystream.
  std::string table;
  std::function<std::unique_ptr<PayloadEncoder>()> makeEncoder;
  if (strongPlan_) {
    // Without the accounts' keys there is no strong page to write, and a
    // page of the default format would be weaker than the one asked for.
    if (!strongAccounts_) {
      entry.written = {PageWriteResult::Kind::kFailed, "the keys of the strong format were not derived", 0};
      return;
    }
    const strong::Key contentKey = strong::RandomKey();
    const std::string nonce = strong::RandomBytes(strong::kNonceBytes);
    table = strongAccounts_->TableFor(contentKey);
    makeEncoder = [contentKey, nonce] { return StrongPayloadEncoder(contentKey, nonce); };
  } else {
    const std::string contentKey = RandomText(static_cast<int>(kContentKeyLength));
    table = accounts_.TableFor(contentKey);
    makeEncoder = [contentKey] { return DefaultPayloadEncoder(contentKey); };
  }
  PageRecipe recipe{pieces_, table, makeEncoder, makeTransforms, /*refuseProtected=*/!textFile};
  entry.written = WriteProtectedPage({*job.source.file, source.size}, recipe, *job.page.file,
                                     job.backupCopy.file.get(), buffers);
}

void LockRun::Finish(Entry& entry) {
  if (!entry.staged) return;
  switch (entry.written.kind) {
    case PageWriteResult::Kind::kWritten: break;
    case PageWriteResult::Kind::kAlreadyProtected:
      ReleaseJob(*entry.staged);
      entry.staged.reset();
      entry.outcome = FileOutcome::kAlreadyProtected;
      return;
    case PageWriteResult::Kind::kFailed:
      ReleaseJob(*entry.staged);
      entry.staged.reset();
      entry.outcome = FileOutcome::kFailed;
      entry.reason = entry.written.reason;
      return;
  }
  stagedBytes_ += entry.written.written;
  ++stagedCount_;
  entry.rowPath = entry.outputPath;
  entry.rowSize = entry.written.written;
}

// Commits the staged pages of the group in steps, each finished for every
// file before the next starts:
//   1. the staged bytes are flushed to disk;
//   2. the backups get their names (a second name of the file, or a
//      complete copy), never replacing a file, and are flushed;
//   3. each page takes the place of its file, if the file is still the one
//      that was read and its backup (when asked for) exists; flushed again.
// A crash between any two steps leaves every file whole: its original or
// its complete page, and any backup a true copy of the original.
void LockRun::CommitGroup() {
  std::vector<StagedPage*> jobs;
  for (const std::unique_ptr<Entry>& entry : pending_)
    if (entry->staged) jobs.push_back(entry->staged.get());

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

  for (const std::unique_ptr<Entry>& entry : pending_) {
    ForgetTargets(*entry);
    if (!entry->staged) continue;
    StagedPage& job = *entry->staged;
    if (job.pageInPlace && job.backupMade) backupsMade_ = true;
    if (job.failed) {
      entry->outcome = FileOutcome::kFailed;
      entry->reason = job.reason;
      if (!job.pageInPlace) entry->rowPath = entry->path;
    }
    ReleaseJob(job);
    entry->staged.reset();
  }
  stagedCount_ = 0;
  stagedBytes_ = 0;
  ReportPending();
}

void LockRun::FlushStagedData(const std::vector<StagedPage*>& jobs) {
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

std::uint64_t LockRun::DeviceOf(const std::string& name, const StagedPage& job) {
  const std::string folder = platform::FolderOf(name);
  if (folder == platform::FolderOf(job.path)) return job.source.status.device;
  auto [known, added] = folderDevices_.try_emplace(folder, job.source.status.device);
  if (added) {
    FileStatus status;
    if (env_.Lookup(folder.empty() ? "." : folder, &status).ok()) known->second = status.device;
  }
  return known->second;
}

void LockRun::MakeBackup(StagedPage& job) {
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
void LockRun::CopyBackup(StagedPage& job) {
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

void LockRun::CheckExistingBackup(StagedPage& job, const std::string& when) {
  FileStatus existing;
  Status status = env_.Lookup(job.backupPath, &existing);
  if (status.ok() && existing.kind == FileKind::kRegular && existing.SameFileAs(job.source.status)) return;
  bool same = false;
  if (status.ok()) status = SameContents(env_, job.backupPath, *job.source.file, job.source.status.size, &same);
  if (!status.ok()) return job.Fail(Because("cannot read " + NameOf(job.backupPath), status));
  if (!same) job.Fail(NameOf(job.backupPath) + " " + when + " and is not a copy of this file");
}

void LockRun::FlushNewNames(const std::vector<StagedPage*>& jobs, bool backups) {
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

namespace {

// What the page swapped out of its place is the file as it was read: the
// same file, with the same size and modification time (an edit that keeps
// both within one tick of the file system's clock goes unseen).
bool AsRead(const FileStatus& now, const FileStatus& read) {
  return now.kind == FileKind::kRegular && now.UnchangedSince(read);
}

std::string ChangedReason(const StagedPage& job) {
  return job.outputPath == job.path ? std::string(kFileChanged) : NameOf(job.outputPath) + " changed during the run";
}

}  // namespace

// The page takes the place of what it replaces in one swap of names, and
// what came out is checked: an editor's save or another run's page that
// landed after the file was read goes back where it was, and the file is
// reported as changed. Checking first and renaming after would lose a
// save landing in between.
void LockRun::PutPageInPlace(StagedPage& job) {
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
void LockRun::ReplaceWithoutExchange(StagedPage& job) {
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
void LockRun::EnsureBackup(StagedPage& job) {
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

void LockRun::TakeBack(StagedPage& job, const std::string& reason) {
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

bool LockRun::PageAtOutput(const StagedPage& job) {
  std::unique_ptr<platform::ReadableFile> file;
  Status status = env_.OpenForReading(job.outputPath, &file);
  if (status.code() == ENOENT) return false;
  bool ours = true;  // when in doubt, the backup stays
  if (status.ok()) (void)IsProtectedPage(*file, &ours);
  return ours;
}

// The backup name this run made for a page that could not follow goes,
// unless a page is in the file's place: another run may have taken it for
// its own.
void LockRun::RemoveOwnBackup(StagedPage& job) {
  job.backupMade = false;
  (void)RemoveBackupName(job.backupPath, job.madeBackup, [&] { return !PageAtOutput(job); });
}

LockRun::NameRemoval LockRun::RemoveBackupName(const std::string& name, const FileStatus& expected,
                                               const std::function<bool()>& removable) {
  const std::string taken = platform::StagingNameFor(name);
  Status status = env_.RenameNoReplace(name, taken);
  if (NoRenameNoReplace(status.code())) status = env_.Rename(name, taken);
  if (!status.ok()) return NameRemoval::kFailed;
  FileStatus found;
  const bool expectedOne = env_.Lookup(taken, &found).ok() && found.SameFileAs(expected);
  if (expectedOne && removable()) {
    (void)env_.Unlink(taken);
    return NameRemoval::kRemoved;
  }
  status = PublishNew(env_, taken, name);
  // Made again meanwhile by the run that relies on it: this one is a
  // second copy.
  if (status.code() == EEXIST && expectedOne) (void)env_.Unlink(taken);
  return NameRemoval::kKept;
}

// Removes what the job staged and did not put in place, a backup name it
// made for a page that could not follow, and releases its files.
void LockRun::ReleaseJob(StagedPage& job) {
  if (job.failed && job.backupMade && !job.pageInPlace) RemoveOwnBackup(job);
  if (!job.page.path.empty()) (void)env_.Unlink(job.page.path);
  if (!job.backupCopy.path.empty()) (void)env_.Unlink(job.backupCopy.path);
  job.page = {};
  job.backupCopy = {};
  job.source = {};
}

void LockRun::ReportPending() {
  for (const std::unique_ptr<Entry>& entry : pending_) {
    FileItem row;
    row.fileName = files_[entry->index].fileName;
    if (IsTextFilePath(row.fileName)) row.fileName += ".htm";
    row.path = entry->rowPath;
    // The size of a page just written, or of a file left as it was, is
    // known; a file that was not done is looked up as it is now.
    if (entry->rowSize && IsDone(entry->outcome)) {
      row.sizeText = SizeText(*entry->rowSize);
    } else if (FileStatus found; env_.Lookup(row.path, &found).ok() && found.kind != FileKind::kDirectory) {
      row.sizeText = SizeText(found.size);
    }
    project_.lockedFiles.push_back(row);
    host_.AppendResultRow(row);
    report_.Add({entry->index, entry->path, entry->outcome, entry->reason});
  }
  pending_.clear();
}

}  // namespace

LockEnvironment DefaultLockEnvironment() {
  LockEnvironment environment;
  environment.templatesFolder = platform::LocateToolPaths().templatesFolder;
  return environment;
}

std::string TemplatePath(const CProjectData& project, const std::string& templatesFolder) {
  const std::string& name =
      project.singlePasswordMode ? project.options.singleTemplateName : project.options.templateName;
  if (!IsPlainFileName(name)) return "";
  std::string folder = templatesFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (project.singlePasswordMode) folder += "singlepassword/";
  return folder + name;
}

FormatReport PageFormatFor(const CProjectData& project, std::string_view templateText) {
  FormatReport format;
  format.templateName = project.singlePasswordMode ? project.options.singleTemplateName : project.options.templateName;
  // A template made before the strong format has no script for it: its
  // pages are written in the format it knows.
  format.templateCannotMakeStrong = project.options.strongFormat && templateText.find("%bstrong") == std::string::npos;
  format.format =
      project.options.strongFormat && !format.templateCannotMakeStrong ? PageFormat::kStrong : PageFormat::kCompatible;
  return format;
}

FormatReport PlannedPageFormat(const CProjectData& project, const LockEnvironment& environment) {
  FileEnv& env = environment.files ? *environment.files : platform::DefaultFileEnv();
  if (std::optional<std::string> text = ReadTemplate(env, TemplatePath(project, environment.templatesFolder))) {
    return PageFormatFor(project, *text);
  }
  return PageFormatFor(project, "%bstrong");
}

RunOutcome RunLock(CProjectData& project, RunHost& host, const LockEnvironment& environment) {
  FileEnv& env = environment.files ? *environment.files : platform::DefaultFileEnv();

  std::optional<std::string> templateText = ReadTemplate(env, TemplatePath(project, environment.templatesFolder));
  if (!templateText) {
    host.ShowMessage("Template file cannot be opened!");
    return RunOutcome::kRefused;
  }
  const FormatReport format = PageFormatFor(project, *templateText);
  std::optional<StrongPlan> strongPlan;
  if (format.format == PageFormat::kStrong) {
    strongPlan.emplace();
    strongPlan->iterations = strong::EffectiveIterations(project.options.strongIterations);
    if (!strong::IterationsAllowed(strongPlan->iterations)) {
      host.ShowMessage("The number of key derivation iterations (" + std::to_string(strongPlan->iterations) +
                       ") must be from " + std::to_string(strong::kMinIterations) + " to " +
                       std::to_string(strong::kMaxIterations) + "!");
      return RunOutcome::kRefused;
    }
  }
  // The default format has no place for a link: the run refuses rather
  // than write pages the links do not open.
  if (!environment.shareLinks.empty() && !strongPlan) {
    host.ShowMessage("Share links need pages in the strong format!");
    return RunOutcome::kRefused;
  }
  std::optional<CredentialAccounts> accounts = CredentialAccounts::Prepare(project, host);
  if (!accounts) return RunOutcome::kRefused;
  if (strongPlan) {
    strongPlan->links = environment.shareLinks;
    if (project.singlePasswordMode) {
      strongPlan->accounts.push_back({std::string(kSinglePasswordUserId), project.singlePassword});
    } else {
      for (const UserItem& user : project.users) strongPlan->accounts.push_back({user.userId, user.password});
    }
  }
  const std::vector<PagePiece> pieces = CutPageTemplate(*templateText, project.options);
  // Without a place for the content every page would lose it; without the
  // accounts nobody could open it.
  if (!HasPiece(pieces, PagePiece::Kind::kPayload)) {
    host.ShowMessage("The template has no \"%res\" placeholder for the page content!");
    return RunOutcome::kRefused;
  }
  if (!HasPiece(pieces, PagePiece::Kind::kCredentialTable)) {
    host.ShowMessage("The template has no \"%users\" placeholder for the accounts!");
    return RunOutcome::kRefused;
  }

  if (project.files.empty()) return RunOutcome::kNoFiles;
  host.ReportFormat(format);
  return LockRun(env, host, project, pieces, *accounts, environment.backups, strongPlan ? &*strongPlan : nullptr,
                 environment.threads)
      .Run();
}

}  // namespace quorvel

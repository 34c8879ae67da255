#include "engine/lock_run.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "engine/asset_worker_files.h"
#include "engine/file_workers.h"
#include "engine/group_commit.h"
#include "engine/lock_schedule.h"
#include "engine/page_staging.h"
#include "engine/page_writer.h"
#include "engine/run_report.h"
#include "engine/site_exposure.h"
#include "engine/text_page.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "platform/temp_file.h"

namespace quorvel {
namespace {

using platform::FileEnv;
using platform::FileKind;
using platform::FileStatus;

// The rows of a run: its pages, then the assets of its site.
std::vector<FileItem> RunFiles(const std::vector<FileItem>& pages, const asset::AssetSite* site) {
  std::vector<FileItem> files = pages;
  if (!site) return files;
  files.reserve(files.size() + site->assets.size());
  for (const std::string& path : site->assets) files.push_back({platform::BaseName(path), {}, path});
  return files;
}

class LockRun {
 public:
  LockRun(FileEnv& env, RunHost& host, CProjectData& project, const LockPlan& plan, const BackupPlace& backups,
          std::size_t threads, const asset::AssetSite* site)
      : env_(env),
        host_(host),
        project_(project),
        files_(RunFiles(project.files, site)),
        pageCount_(project.files.size()),
        plan_(plan),
        backups_(backups),
        site_(site),
        stager_({.env = env,
                 .backups = backups,
                 .backupFiles = project.options.backupFiles,
                 .doubleByte = project.options.doubleByte,
                 .pieces = plan.pieces,
                 .accounts = plan.accounts,
                 .strong = plan.strong.has_value(),
                 .site = plan.strong ? site : nullptr}),
        commit_(env, buffers_),
        report_(host, RunKind::kLock),
        wantedThreads_(threads),
        threads_(RunWorkerCount(threads, files_.size())),
        budget_(BudgetOpenFiles(threads_)) {}

  RunOutcome Run();

 private:
  // Derives the keys of a strong run's accounts; false when cancelled.
  bool DeriveStrongKeys();
  // Stages and writes the file `index` unless it was taken up ahead, waits
  // for its page, and adds it to the group.
  void TakeTurn(std::size_t index);
  std::unique_ptr<LockEntry> NewEntry(std::size_t index) const;
  // Whether the group, or a file taken up ahead, writes one of the names
  // `entry` reads or writes: it must then be read as that group leaves it.
  bool Conflicts(const LockEntry& entry) const;
  void TakeUp(LockEntry& entry);
  void ForgetTargets(LockEntry& entry);
  // Takes up the files after `from` that may be prepared ahead of their
  // turn, and hands them to the workers.
  void FillAhead(std::size_t from);
  // Puts back the files from `from` on that were taken up ahead: they stay
  // as they are until their turn.
  void DropAhead(std::size_t from);
  void CleanFolderOnce(const std::string& folder);

  // The work on a file that needs neither the host nor the run's state;
  // on a worker thread when there are several.
  void Work(LockEntry& entry, PageBuffers& buffers);
  // Runs `step` on `entry`; running out of memory there is that file's
  // failure alone: what it staged is removed, and the run goes on.
  template <typename Step>
  void FailAloneOnOutOfMemory(LockEntry& entry, Step&& step);
  // Opens and checks the file and creates its staging files; with `wait`
  // null it does not wait for a file another run holds.
  void Stage(LockEntry& entry, const WaitForFile* wait);
  // Stages the file at its turn, waiting for it; holding nothing while it
  // waits, two runs never wait for each other.
  void StageAtTurn(LockEntry& entry);
  void WritePage(LockEntry& entry, PageBuffers& buffers);
  // On the calling thread once the page is written.
  void Finish(LockEntry& entry);

  void CommitGroup();
  void ReportPending();

  FileEnv& env_;
  RunHost& host_;
  CProjectData& project_;
  // The pages, then the site's assets.
  const std::vector<FileItem> files_;
  const std::size_t pageCount_;
  const LockPlan& plan_;
  const BackupPlace& backups_;
  const asset::AssetSite* site_;
  std::optional<strong::StrongAccounts> strongAccounts_;
  PageBuffers buffers_;  // the calling thread's
  PageStager stager_;
  GroupCommit commit_;
  RunReport report_;
  const std::size_t wantedThreads_;  // as asked: 0 for one per usable core
  const std::size_t threads_;
  const OpenFileBudget budget_;

  std::vector<std::unique_ptr<LockEntry>> pending_;  // the group, in file order
  std::size_t stagedCount_ = 0;
  std::uint64_t stagedBytes_ = 0;
  // The names the group and the files taken up ahead read or write.
  std::multiset<std::string> groupTargets_;
  std::set<std::string> cleanedFolders_;
  bool cancelled_ = false;
  bool backupsMade_ = false;  // the run made new backups
  std::set<std::string> protectedAssets_;  // assets the run leaves encrypted
  // A page of a run with assets that was protected already: it carries the
  // site key of the run that locked it, or none, and a run draws a key of
  // its own.
  std::string pageWithoutSiteKey_;
  // What embedding assets added to the pages put in place, and how many
  // assets shown by them did not fit a page's budget.
  std::uint64_t embeddedBytes_ = 0;
  std::size_t embedLeftOut_ = 0;
  // A file whose lock the file system refused; noted once at the end.
  std::mutex unlockedMutex_;
  std::string unlockedExample_;

  // Files taken up ahead of their turn, by index: those in (turn, aheadEnd_).
  std::vector<std::unique_ptr<LockEntry>> ahead_;
  std::size_t aheadEnd_ = 0;
  std::vector<PageBuffers> workerBuffers_;
  // Last, so that its threads stop before anything they use goes.
  std::unique_ptr<FileWorkers> workers_;
};

bool LockRun::DeriveStrongKeys() {
  const StrongPlan& plan = *plan_.strong;
  // Keys kept in the project from an earlier run need no stretching: the
  // count is of the keys still to stretch, shown only when there are any.
  strongAccounts_ = strong::StrongAccounts::DeriveKeeping(
      plan.accounts, plan.iterations, project_.keptKeys, [this] { return host_.CancelRequested(); },
      [this](std::size_t stretched, std::size_t toStretch) {
        if (stretched == 0) {
          host_.SetProgressStage(RunStage::kDerivingKeys);
          host_.SetProgressRange(1, static_cast<int>(toStretch));
        }
        host_.SetProgressPosition(static_cast<int>(stretched));
      },
      wantedThreads_);
  if (!strongAccounts_) return false;
  strongAccounts_->AddLinks(plan.links);
  stager_.SetStrongAccounts(&*strongAccounts_);
  return true;
}

RunOutcome LockRun::Run() {
  host_.ShowProgress();
  // A strong run first derives each account's key, the slow part by design;
  // cancelled there, it leaves every file as it is.
  if (plan_.strong && !DeriveStrongKeys()) cancelled_ = true;
  host_.SetProgressStage(RunStage::kLocking);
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
    if (stagedCount_ >= budget_.groupFiles || stagedBytes_ >= kGroupBytes) CommitGroup();
  }
  // Files already written are finished; the rest stay as they are.
  DropAhead(next);
  workers_.reset();
  CommitGroup();
  for (; next < files_.size(); ++next) {
    std::unique_ptr<LockEntry> entry = NewEntry(next);
    entry->outcome = FileOutcome::kCancelled;
    pending_.push_back(std::move(entry));
  }
  ReportPending();

  host_.HideProgress();
  const bool allDone = report_.allDone();
  // What would give the protected content away if the folder were
  // published as it is.
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < pageCount_; ++k) paths.push_back(files_[k].path);
  for (const std::string& index : FindSearchIndexes(paths))
    if (!site_ || !IndexProtected(index, *site_, protectedAssets_)) report_.AddNote(RunNote::kSearchIndex, index);
  if (backupsMade_ && backups_.Beside()) report_.AddNote(RunNote::kBackupsBesidePages);
  if (!unlockedExample_.empty()) report_.AddNote(RunNote::kNoFileLocks, unlockedExample_);
  if (!pageWithoutSiteKey_.empty()) report_.AddNote(RunNote::kPagesWithoutSiteKey, pageWithoutSiteKey_);
  if (site_ && site_->embedBudget > 0 && (embeddedBytes_ > 0 || embedLeftOut_ > 0))
    report_.AddNote(
        NoteReport{.note = RunNote::kAssetsEmbedded, .path = {}, .bytes = embeddedBytes_, .count = embedLeftOut_});
  report_.Finish();
  return allDone ? RunOutcome::kCompleted : RunOutcome::kIncomplete;
}

std::unique_ptr<LockEntry> LockRun::NewEntry(std::size_t index) const {
  auto entry = std::make_unique<LockEntry>();
  entry->index = index;
  entry->names.path = entry->rowPath = files_[index].path;
  entry->names.asset = index >= pageCount_;
  entry->names.outputPath = !entry->names.asset && IsTextFilePath(entry->names.path) ? entry->names.path + ".htm"
                                                                                      : entry->names.path;
  entry->names.backupPath = backups_.PathFor(entry->names.path);
  return entry;
}

bool LockRun::Conflicts(const LockEntry& entry) const {
  return groupTargets_.count(entry.names.path) > 0 || groupTargets_.count(entry.names.outputPath) > 0 ||
         groupTargets_.count(entry.names.backupPath) > 0;
}

void LockRun::TakeUp(LockEntry& entry) {
  entry.state = FileState::kTakenUp;
  groupTargets_.insert(entry.names.path);
  if (entry.names.outputPath != entry.names.path) groupTargets_.insert(entry.names.outputPath);
  groupTargets_.insert(entry.names.backupPath);
  CleanFolderOnce(platform::FolderOf(entry.names.path));
  if (!backups_.Beside()) CleanFolderOnce(platform::FolderOf(entry.names.backupPath));
}

void LockRun::ForgetTargets(LockEntry& entry) {
  if (!HoldsNames(entry.state)) return;
  entry.state = FileState::kReleased;
  groupTargets_.erase(groupTargets_.find(entry.names.path));
  if (entry.names.outputPath != entry.names.path) groupTargets_.erase(groupTargets_.find(entry.names.outputPath));
  groupTargets_.erase(groupTargets_.find(entry.names.backupPath));
}

void LockRun::TakeTurn(std::size_t index) {
  std::unique_ptr<LockEntry> entry;
  if (workers_ && ahead_[index]) {
    FillAhead(index + 1);
    workers_->WaitFor(index);
    entry = std::move(ahead_[index]);
    if (entry->state == FileState::kBusy) {
      // In use by another run when its turn had not come: wait for it now.
      // Its names stay held.
      entry = NewEntry(index);
      entry->state = FileState::kTakenUp;
      FailAloneOnOutOfMemory(*entry, [&] {
        StageAtTurn(*entry);
        if (entry->state == FileState::kStaged) WritePage(*entry, buffers_);
      });
    }
  } else {
    // Not taken up ahead: nothing after it is either.
    entry = NewEntry(index);
    if (Conflicts(*entry)) CommitGroup();
    TakeUp(*entry);
    FailAloneOnOutOfMemory(*entry, [&] { StageAtTurn(*entry); });
    if (entry->state == FileState::kStaged && workers_) {
      ahead_[index] = std::move(entry);
      workers_->Submit(index);
      aheadEnd_ = std::max(aheadEnd_, index + 1);
      FillAhead(index + 1);
      workers_->WaitFor(index);
      entry = std::move(ahead_[index]);
    } else if (entry->state == FileState::kStaged) {
      FailAloneOnOutOfMemory(*entry, [&] { WritePage(*entry, buffers_); });
    }
  }
  Finish(*entry);
  pending_.push_back(std::move(entry));
}

void LockRun::FillAhead(std::size_t from) {
  const std::size_t end = std::min(files_.size(), from + budget_.aheadFiles);
  for (std::size_t index = std::max(aheadEnd_, from); index < end; ++index) {
    std::unique_ptr<LockEntry> entry = NewEntry(index);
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
    std::unique_ptr<LockEntry> entry = std::move(ahead_[index]);
    if (!entry) continue;
    ForgetTargets(*entry);
    if (entry->staged) ReleaseStagedPage(env_, *entry->staged);
  }
  aheadEnd_ = std::min(aheadEnd_, from);
}

void LockRun::CleanFolderOnce(const std::string& folder) {
  if (cleanedFolders_.insert(folder).second) platform::RemoveStaleStagingFiles(env_, folder);
}

void LockRun::Work(LockEntry& entry, PageBuffers& buffers) {
  FailAloneOnOutOfMemory(entry, [&] {
    if (entry.state == FileState::kTakenUp) Stage(entry, /*wait=*/nullptr);
    if (entry.state == FileState::kStaged) WritePage(entry, buffers);
  });
}

template <typename Step>
void LockRun::FailAloneOnOutOfMemory(LockEntry& entry, Step&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    if (entry.staged) ReleaseStagedPage(env_, *entry.staged);
    entry.staged.reset();
    entry.state = FileState::kSettled;
    entry.outcome = FileOutcome::kFailed;
    entry.reason = "there is not enough memory to lock it";
  }
}

void LockRun::Stage(LockEntry& entry, const WaitForFile* wait) {
  StageResult result = stager_.Stage(entry.names, wait);
  if (result.unlocked) {
    std::lock_guard<std::mutex> lock(unlockedMutex_);
    if (unlockedExample_.empty()) unlockedExample_ = entry.names.path;
  }
  entry.rowSize = result.size;
  switch (result.kind) {
    case StageResult::Kind::kStaged:
      entry.state = FileState::kStaged;
      entry.outcome = FileOutcome::kLocked;
      entry.staged = std::move(result.page);
      return;
    case StageResult::Kind::kBusy: entry.state = FileState::kBusy; return;
    case StageResult::Kind::kSettled:
      entry.state = FileState::kSettled;
      entry.outcome = result.outcome;
      entry.reason = std::move(result.reason);
      return;
  }
}

void LockRun::StageAtTurn(LockEntry& entry) {
  const WaitForFile wait{[this, &entry] {
                           DropAhead(entry.index + 1);
                           CommitGroup();
                         },
                         [this] { return host_.CancelRequested(); }};
  Stage(entry, &wait);
}

void LockRun::WritePage(LockEntry& entry, PageBuffers& buffers) {
  entry.written = stager_.WritePage(*entry.staged, buffers);
  entry.state = FileState::kWritten;
}

void LockRun::Finish(LockEntry& entry) {
  if (entry.state == FileState::kSettled && entry.outcome == FileOutcome::kCancelled) cancelled_ = true;
  if (entry.state != FileState::kWritten) return;
  if (entry.written.kind != PageWriteResult::Kind::kWritten) {
    ReleaseStagedPage(env_, *entry.staged);
    entry.staged.reset();
    entry.state = FileState::kSettled;
    const bool protectedAlready = entry.written.kind == PageWriteResult::Kind::kAlreadyProtected;
    entry.outcome = protectedAlready ? FileOutcome::kAlreadyProtected : FileOutcome::kFailed;
    if (!protectedAlready) entry.reason = entry.written.reason;
    return;
  }
  stagedBytes_ += entry.written.written;
  ++stagedCount_;
  entry.rowPath = entry.names.outputPath;
  entry.rowSize = entry.written.written;
}

// The group's written pages go to the commit, which tells what became of
// each; every file of the group gives back its names.
void LockRun::CommitGroup() {
  std::vector<StagedPage*> pages;
  for (const std::unique_ptr<LockEntry>& entry : pending_)
    if (entry->state == FileState::kWritten) pages.push_back(entry->staged.get());
  const std::vector<CommitOutcome> outcomes = commit_.Commit(pages);

  auto outcome = outcomes.begin();
  for (const std::unique_ptr<LockEntry>& entry : pending_) {
    const bool written = entry->state == FileState::kWritten;
    ForgetTargets(*entry);
    if (!written) continue;
    if (outcome->newBackup) backupsMade_ = true;
    if (!outcome->committed) {
      entry->outcome = FileOutcome::kFailed;
      entry->reason = outcome->reason;
      if (!outcome->pageInPlace) entry->rowPath = entry->names.path;
    } else {
      embeddedBytes_ += entry->written.embeddedBytes;
      embedLeftOut_ += entry->written.embedLeftOut;
    }
    entry->staged.reset();
    ++outcome;
  }
  stagedCount_ = 0;
  stagedBytes_ = 0;
  ReportPending();
}

void LockRun::ReportPending() {
  for (const std::unique_ptr<LockEntry>& entry : pending_) {
    FileItem row;
    row.fileName = files_[entry->index].fileName;
    if (!entry->names.asset && IsTextFilePath(row.fileName)) row.fileName += ".htm";
    row.path = entry->rowPath;
    // The size of a page just written, or of a file left as it was, is
    // known; a file that was not done is looked up as it is now.
    if (entry->rowSize && IsDone(entry->outcome)) {
      row.sizeText = SizeText(*entry->rowSize);
    } else if (FileStatus found; env_.Lookup(row.path, &found).ok() && found.kind != FileKind::kDirectory) {
      row.sizeText = SizeText(found.size);
    }
    project_.lockedFiles.push_back(row);
    if (entry->names.asset && IsDone(entry->outcome) && entry->outcome != FileOutcome::kSkipped)
      protectedAssets_.insert(entry->names.path);
    if (site_ && !entry->names.asset && entry->outcome == FileOutcome::kAlreadyProtected &&
        pageWithoutSiteKey_.empty())
      pageWithoutSiteKey_ = entry->names.outputPath;
    report_.Add({entry->index, entry->names.path, entry->outcome, entry->reason, std::move(row), entry->names.asset});
  }
  pending_.clear();
}

}  // namespace

RunOutcome RunLock(CProjectData& project, RunHost& host, const LockEnvironment& environment) {
  FileEnv& env = environment.files ? *environment.files : platform::DefaultFileEnv();
  RefusalReport refusal;
  std::optional<LockPlan> plan = PlanLock(project, environment, env, refusal);
  if (!plan) {
    host.ReportRefusal(refusal);
    return RunOutcome::kRefused;
  }
  if (project.files.empty()) return RunOutcome::kNoFiles;
  if (environment.site) {
    // Assets are reached only through a login on a strong page.
    if (!plan->strong) {
      host.ReportRefusal({RunRefusal::kAssetsNeedStrong, std::nullopt, 0, {}, {}});
      return RunOutcome::kRefused;
    }
    // The pages register the worker from their root: it is there before
    // the first page that names it.
    if (!WriteAssetWorkers(env, *environment.site, project.files, refusal)) {
      host.ReportRefusal(refusal);
      return RunOutcome::kRefused;
    }
  }
  host.ReportFormat(plan->format);
  return LockRun(env, host, project, *plan, environment.backups, environment.threads,
                 environment.site ? &*environment.site : nullptr)
      .Run();
}

}  // namespace quorvel

// The commit of a lock run's staged pages, a group at a time: each page
// (and its backup) was written into a staging file beside its place, and
// here takes the place of its file, in steps that leave every file whole
// whenever the power goes. It knows nothing of the run that staged the
// pages: it takes them, and gives back an outcome per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/page_writer.h"
#include "engine/run_files.h"
#include "platform/file_env.h"
#include "platform/staging_files.h"

namespace quorvel {

// The message of a file that changed after it was read.
inline constexpr const char* kFileChanged = "the file changed while it was being locked";

// One file whose page (and backup copy) is written into staging files and
// waits for its group to be committed.
struct StagedPage {
  std::string path;
  std::string outputPath;
  std::string backupPath;
  bool asset = false;  // a protected asset takes the file's place, not a page
  LockedFile source;  // keeps the file locked until the group is done
  // What the output path must still name when the page takes its place;
  // none when the page is a new file.
  std::optional<platform::FileStatus> replaces;
  platform::StagingFile page;
  enum class Backup { kNone, kLink, kCopy } backup = Backup::kNone;
  platform::StagingFile backupCopy;  // kCopy: the copy, complete
  bool wantsBackup = false;          // the page may take its place only with a backup
  platform::FileStatus madeBackup;   // what this commit put under the backup's name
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

// What became of one staged page.
struct CommitOutcome {
  bool committed = false;  // the page is in its file's place, flushed, with its backup
  std::string reason;      // why not, when not committed
  // The page is in place (also when not committed: it could not be
  // flushed, or not taken back).
  bool pageInPlace = false;
  bool newBackup = false;  // a backup this commit made stays, beside its page
};

class GroupCommit {
 public:
  // `buffers` lend their read buffer to backup copies; the commit runs on
  // the thread that owns them.
  GroupCommit(platform::FileEnv& env, PageBuffers& buffers) : env_(env), buffers_(buffers) {}

  // Commits the pages in steps, each finished for every page before the
  // next starts:
  //   1. the staged bytes are flushed to disk;
  //   2. the backups get their names (a second name of the file, or a
  //      complete copy), never replacing a file, and are flushed;
  //   3. each page takes the place of its file, if the file is still the
  //      one that was read and its backup (when asked for) exists; flushed
  //      again.
  // A crash between any two steps leaves every file whole: its original or
  // its complete page, and any backup a true copy of the original. Every
  // page is released afterwards; the outcomes are in the pages' order.
  std::vector<CommitOutcome> Commit(const std::vector<StagedPage*>& pages);

 private:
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

  platform::FileEnv& env_;
  PageBuffers& buffers_;
  std::map<std::string, std::uint64_t> folderDevices_;
};

// Removes what `page` staged and did not put in place, a backup name it
// made for a page that could not follow, and releases its files. Safe on
// any thread, for pages of its own.
void ReleaseStagedPage(platform::FileEnv& env, StagedPage& page);

// Removes the backup name `name` while it names `expected` and
// `removable()` says nothing relies on it. The name is moved out of the
// way first and put back when it must stay, so that a run whose page took
// its file's place meanwhile, checking its backup afterwards, finds it
// missing and makes it again.
enum class NameRemoval { kRemoved, kKept, kFailed };
NameRemoval RemoveBackupName(platform::FileEnv& env, const std::string& name, const platform::FileStatus& expected,
                             const std::function<bool()>& removable);

}  // namespace quorvel

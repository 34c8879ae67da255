// A FileEnv for tests that passes every call to the local file system,
// counts the calls, and at a chosen call either fails (that call alone
// reports an error and does nothing), "crashes" (that call and every one
// after it do nothing and fail, as if the process had died there: nothing
// is cleaned up), or runs out of memory (that call throws std::bad_alloc,
// as an allocation at that point would). It can also play a file system without hard links or
// without no-replace renames, and skip the real disk flushes so that tests
// that make thousands of runs stay fast.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_env.h"

namespace quorvel::testing {

class FaultyFileEnv : public platform::FileEnv {
 public:
  enum class Mode { kFail, kCrash, kOutOfMemory };

  explicit FaultyFileEnv(platform::FileEnv& base = platform::DefaultFileEnv()) : base_(base) {}

  // Arms the fault at call number `call` (1 = the next call); 0 disarms.
  void FailAt(std::size_t call, Mode mode, int error = EIO);
  // Arms the fault at the first call that is `what` (as log() names it),
  // whichever thread makes it and whatever calls come before.
  void FailOn(const std::string& what, Mode mode, int error = EIO);
  std::size_t calls() const { return calls_; }
  bool crashed() const { return crashed_; }
  // What each call was, "Link /path -> /path" and so on, in order.
  std::vector<std::string> log() const;

  bool noHardLinks = false;       // Link fails with EPERM
  bool noRenameNoReplace = false; // RenameNoReplace fails with EINVAL
  bool skipDiskFlushes = false;   // Sync/SyncFolder/SyncFileSystem succeed without flushing
  bool noExchange = false;        // Exchange fails with EINVAL
  // What every TryLock reports instead of locking (ENOLCK: a file system
  // whose locks do not work); 0 locks for real.
  int lockError = 0;

  // Runs `action` just before call number `call` (1 = the next call) is
  // made, outside the layer's own lock: another run, an editor's save. It
  // is given the call's name, as log() has it.
  void BeforeCall(std::size_t call, std::function<void(const std::string&)> action);

  // Counts one call named `what`; returns the error it must report, or 0
  // to go on.
  int Enter(const std::string& what);

  platform::Status Lookup(const std::string& path, platform::FileStatus* status) override;
  platform::Status OpenForReading(const std::string& path, std::unique_ptr<platform::ReadableFile>* file) override;
  platform::Status CreateNew(const std::string& path, std::unique_ptr<platform::WritableFile>* file) override;
  platform::Status Link(const std::string& from, const std::string& to) override;
  platform::Status Rename(const std::string& from, const std::string& to) override;
  platform::Status RenameNoReplace(const std::string& from, const std::string& to) override;
  platform::Status Exchange(const std::string& a, const std::string& b) override;
  platform::Status Unlink(const std::string& path) override;
  platform::Status CreateFolder(const std::string& path) override;
  platform::Status CanWrite(const std::string& path) override;
  platform::Status SyncFolder(const std::string& folder) override;
  platform::Status SyncFileSystem(const std::string& path) override;
  platform::Status ListFolder(const std::string& folder, std::vector<std::string>* names) override;

 private:
  platform::FileEnv& base_;
  mutable std::mutex mutex_;
  std::size_t calls_ = 0;
  std::size_t failAt_ = 0;
  std::string failOn_;
  Mode mode_ = Mode::kFail;
  int error_ = EIO;
  std::atomic<bool> crashed_{false};
  std::vector<std::string> log_;
  std::size_t actionAt_ = 0;
  std::function<void(const std::string&)> action_;
};

}  // namespace quorvel::testing

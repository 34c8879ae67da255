/*
 * Wraps a base FileEnv so that every file call, including those made later through the files it
 * opens, first goes through Enter, which counts the call, logs its name and decides whether it
 * fails. FailAt arms one fault by call number and FailOn arms one by logged name. BeforeCall
 * schedules a callback just before a numbered call. The wrapped files keep a reference back to the
 * env, so the env must outlive every file it hands out. The counters, the log and the armed fault
 * are all kept under one mutex.
 */
#include "tests/support/faulty_file_env.h"

#include <cerrno>
#include <new>

namespace quorvel::testing {
namespace {

using platform::Status;

// Passes an opened file's reads, stats and lock attempts through Enter, so they are counted and
// can fail like the env's own calls. The logged name adds the path, as in "ReadAt /s/a.htm".
class FaultyReadable : public platform::ReadableFile {
 public:
  FaultyReadable(FaultyFileEnv& env, std::unique_ptr<platform::ReadableFile> base, std::string path)
      : env_(env), base_(std::move(base)), path_(std::move(path)) {}

  // On an injected error the base read is never made, so *got is not written.
  Status ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got) override {
    if (int error = env_.Enter("ReadAt " + path_)) return Status::Error(error);
    return base_->ReadAt(offset, buffer, size, got);
  }
  Status Stat(platform::FileStatus* status) override {
    if (int error = env_.Enter("Stat " + path_)) return Status::Error(error);
    return base_->Stat(status);
  }
  // The counted fault is checked first. Only a call that gets past it sees lockError, which
  // replaces every real lock attempt while it is nonzero.
  Status TryLock() override {
    if (int error = env_.Enter("TryLock " + path_)) return Status::Error(error);
    if (env_.lockError != 0) return Status::Error(env_.lockError);
    return base_->TryLock();
  }

 private:
  FaultyFileEnv& env_;
  std::unique_ptr<platform::ReadableFile> base_;
  std::string path_;
};

// Works like the readable wrapper, for written files. Close is the one method that skips Enter: it
// is neither counted nor logged, and it still reaches the base after a crash.
class FaultyWritable : public platform::WritableFile {
 public:
  FaultyWritable(FaultyFileEnv& env, std::unique_ptr<platform::WritableFile> base, std::string path)
      : env_(env), base_(std::move(base)), path_(std::move(path)) {}

  Status Append(const char* data, std::size_t size) override {
    if (int error = env_.Enter("Append " + path_)) return Status::Error(error);
    return base_->Append(data, size);
  }
  Status Sync() override {
    if (int error = env_.Enter("Sync " + path_)) return Status::Error(error);
    // With skipDiskFlushes the flush is reported as done without calling the base. The call is
    // still counted and can still be made to fail.
    return env_.skipDiskFlushes ? Status() : base_->Sync();
  }
  Status Stat(platform::FileStatus* status) override {
    if (int error = env_.Enter("Stat " + path_)) return Status::Error(error);
    return base_->Stat(status);
  }
  Status SetPermissions(std::uint32_t mode, std::uint32_t uid, std::uint32_t gid) override {
    if (int error = env_.Enter("SetPermissions " + path_)) return Status::Error(error);
    return base_->SetPermissions(mode, uid, gid);
  }
  Status TryLock() override {
    if (int error = env_.Enter("TryLock " + path_)) return Status::Error(error);
    if (env_.lockError != 0) return Status::Error(env_.lockError);
    return base_->TryLock();
  }
  // Closing is the kernel's business even after a crash, so it passes.
  Status Close() override { return base_->Close(); }

 private:
  FaultyFileEnv& env_;
  std::unique_ptr<platform::WritableFile> base_;
  std::string path_;
};

}  // namespace

// The number is counted from the calls made so far. With 7 calls already made, FailAt(2, ...) arms
// call 9. Passing 0 stores 0, which Enter treats as disarmed. Arming clears any name armed by
// FailOn and any earlier crash, so only one fault is pending at a time.
void FaultyFileEnv::FailAt(std::size_t call, Mode mode, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failAt_ = call == 0 ? 0 : calls_ + call;
  failOn_.clear();
  mode_ = mode;
  error_ = error;
  crashed_ = false;
}

// Clears the numbered fault and any crash. The name stays armed until a call with exactly that
// logged text arrives.
void FaultyFileEnv::FailOn(const std::string& what, Mode mode, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failAt_ = 0;
  failOn_ = what;
  mode_ = mode;
  error_ = error;
  crashed_ = false;
}

// Returns a copy taken under the lock, so a caller can walk it while other threads keep logging.
std::vector<std::string> FaultyFileEnv::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// Numbered the same way as FailAt: with 4 calls made, BeforeCall(1, f) runs f just before call 5.
// A second BeforeCall replaces the action waiting from the first.
void FaultyFileEnv::BeforeCall(std::size_t call, std::function<void(const std::string&)> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  actionAt_ = call == 0 ? 0 : calls_ + call;
  action_ = std::move(action);
}

int FaultyFileEnv::Enter(const std::string& what) {
  std::function<void(const std::string&)> action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The action is compared with the number this call is about to get. It is moved out and its
    // slot cleared, so it runs only once.
    if (actionAt_ != 0 && calls_ + 1 == actionAt_) {
      actionAt_ = 0;
      action = std::move(action_);
    }
  }
  // The action runs without the lock, so it may call into this env itself. Those calls are counted
  // before this one, which then takes a later number than it would have had.
  if (action) action(what);
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_;
  log_.push_back(what);
  // After a crash every call is still counted and logged, but it fails with EIO whatever error was
  // armed, and no armed fault is checked.
  if (crashed_) return EIO;
  const bool armedHere = !failOn_.empty() && what == failOn_;
  // A fault armed by name fires once: clearing failOn_ lets a second call of the same name pass.
  if (armedHere) failOn_.clear();
  if ((failAt_ != 0 && calls_ == failAt_) || armedHere) {
    // The throw happens with the lock held; lock_guard releases it during unwinding. kCrash
    // returns the armed error for this call and EIO for every call after it. kFail fails only this
    // call, because calls_ only grows and so matches failAt_ once.
    if (mode_ == Mode::kOutOfMemory) throw std::bad_alloc();
    if (mode_ == Mode::kCrash) crashed_ = true;
    return error_;
  }
  return 0;
}

Status FaultyFileEnv::Lookup(const std::string& path, platform::FileStatus* status) {
  if (int error = Enter("Lookup " + path)) return Status::Error(error);
  return base_.Lookup(path, status);
}

Status FaultyFileEnv::OpenForReading(const std::string& path, std::unique_ptr<platform::ReadableFile>* file) {
  if (int error = Enter("OpenForReading " + path)) return Status::Error(error);
  std::unique_ptr<platform::ReadableFile> opened;
  Status status = base_.OpenForReading(path, &opened);
  // Only a successful open is wrapped, so calls through the returned file are counted too. On
  // failure *file is left untouched.
  if (status.ok()) file->reset(new FaultyReadable(*this, std::move(opened), path));
  return status;
}

Status FaultyFileEnv::CreateNew(const std::string& path, std::unique_ptr<platform::WritableFile>* file) {
  if (int error = Enter("CreateNew " + path)) return Status::Error(error);
  std::unique_ptr<platform::WritableFile> created;
  Status status = base_.CreateNew(path, &created);
  if (status.ok()) file->reset(new FaultyWritable(*this, std::move(created), path));
  return status;
}

Status FaultyFileEnv::Link(const std::string& from, const std::string& to) {
  if (int error = Enter("Link " + from + " -> " + to)) return Status::Error(error);
  // The switch is checked after Enter, so the call is counted and logged before it reports EPERM.
  if (noHardLinks) return Status::Error(EPERM);
  return base_.Link(from, to);
}

Status FaultyFileEnv::Rename(const std::string& from, const std::string& to) {
  if (int error = Enter("Rename " + from + " -> " + to)) return Status::Error(error);
  return base_.Rename(from, to);
}

Status FaultyFileEnv::RenameNoReplace(const std::string& from, const std::string& to) {
  if (int error = Enter("RenameNoReplace " + from + " -> " + to)) return Status::Error(error);
  if (noRenameNoReplace) return Status::Error(EINVAL);
  return base_.RenameNoReplace(from, to);
}

Status FaultyFileEnv::Exchange(const std::string& a, const std::string& b) {
  if (int error = Enter("Exchange " + a + " <-> " + b)) return Status::Error(error);
  if (noExchange) return Status::Error(EINVAL);
  return base_.Exchange(a, b);
}

Status FaultyFileEnv::Unlink(const std::string& path) {
  if (int error = Enter("Unlink " + path)) return Status::Error(error);
  return base_.Unlink(path);
}

Status FaultyFileEnv::CreateFolder(const std::string& path) {
  if (int error = Enter("CreateFolder " + path)) return Status::Error(error);
  return base_.CreateFolder(path);
}

Status FaultyFileEnv::CanWrite(const std::string& path) {
  if (int error = Enter("CanWrite " + path)) return Status::Error(error);
  return base_.CanWrite(path);
}

Status FaultyFileEnv::SyncFolder(const std::string& folder) {
  if (int error = Enter("SyncFolder " + folder)) return Status::Error(error);
  // With skipDiskFlushes the flush is reported as done without reaching the base, as in Sync.
  return skipDiskFlushes ? Status() : base_.SyncFolder(folder);
}

Status FaultyFileEnv::SyncFileSystem(const std::string& path) {
  if (int error = Enter("SyncFileSystem " + path)) return Status::Error(error);
  return skipDiskFlushes ? Status() : base_.SyncFileSystem(path);
}

Status FaultyFileEnv::ListFolder(const std::string& folder, std::vector<std::string>* names) {
  if (int error = Enter("ListFolder " + folder)) return Status::Error(error);
  return base_.ListFolder(folder, names);
}

}  // namespace quorvel::testing

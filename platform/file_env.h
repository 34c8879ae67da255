// The file layer of lock and unlock runs: every file operation a run makes
// (look up, open, read, write, flush, link, rename, unlink, list, advisory
// locks) goes through one FileEnv, so tests can hand a run an environment
// that fails or stops at any chosen call. DefaultFileEnv() is the local file
// system through POSIX calls.
//
// Operations report failure as a Status carrying the system's error number,
// and where the caller adds it, what was being done; they never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace quorvel::platform {

class Status {
 public:
  Status() = default;
  static Status Error(int code) { return Status(code, {}); }
  // A failure and what was being done: "cannot write /site/option.ini".
  static Status Error(int code, std::string context) { return Status(code, std::move(context)); }
  // This failure, said to have happened while doing `context`.
  Status During(std::string context) const { return ok() ? *this : Status(code_, std::move(context)); }

  bool ok() const { return code_ == 0; }
  // The errno value; 0 on success.
  int code() const { return code_; }
  // What was being done, or "" when not said.
  const std::string& context() const { return context_; }
  // The system's text for the error ("No space left on device"), after the
  // context when there is one ("cannot write f: No space left on device").
  std::string Text() const;

 private:
  Status(int code, std::string context) : code_(code), context_(std::move(context)) {}
  int code_ = 0;
  std::string context_;
};

enum class FileKind { kRegular, kDirectory, kSymlink, kOther };

struct FileStatus {
  FileKind kind = FileKind::kOther;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;  // permission bits
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint64_t links = 0;  // names the file has
  std::int64_t modifiedNs = 0;

  bool SameFileAs(const FileStatus& other) const { return device == other.device && inode == other.inode; }
  // Same file with the same size and modification time: nobody wrote to it
  // in between (as far as the file system tells).
  bool UnchangedSince(const FileStatus& earlier) const {
    return SameFileAs(earlier) && size == earlier.size && modifiedNs == earlier.modifiedNs;
  }
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes at `offset`; *got is 0 at the end of the file.
  virtual Status ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got) = 0;
  virtual Status Stat(FileStatus* status) = 0;
  // Takes the exclusive advisory lock (flock) of the file without waiting:
  // EWOULDBLOCK when another open file holds it. Released on destruction.
  virtual Status TryLock() = 0;
};

// Reads the first `size` bytes of `file` into `bytes`, fewer when the file
// ends sooner.
Status ReadFront(ReadableFile& file, std::size_t size, std::string& bytes);

class WritableFile {
 public:
  virtual ~WritableFile() = default;  // closes without reporting
  // Writes all `size` bytes at the end.
  virtual Status Append(const char* data, std::size_t size) = 0;
  // Flushes the file's data to disk.
  virtual Status Sync() = 0;
  virtual Status Stat(FileStatus* status) = 0;
  // Sets the permission bits, and gives the file the owner `uid`/`gid`
  // where the process may (running as root); otherwise it stays ours, as
  // any new file would.
  virtual Status SetPermissions(std::uint32_t mode, std::uint32_t uid, std::uint32_t gid) = 0;
  virtual Status TryLock() = 0;
  // Closes the file, reporting a delayed write error.
  virtual Status Close() = 0;
};

class FileEnv {
 public:
  virtual ~FileEnv() = default;

  // Looks `path` up without following a final symbolic link. ENOENT when
  // nothing is there.
  virtual Status Lookup(const std::string& path, FileStatus* status) = 0;
  // Opens for reading without following a final symbolic link and without
  // blocking on a named pipe.
  virtual Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;
  // Creates a new file (never an existing one: EEXIST), readable and
  // writable by its owner only until SetPermissions.
  virtual Status CreateNew(const std::string& path, std::unique_ptr<WritableFile>* file) = 0;
  // Makes `to` a new name of `from`; EEXIST when `to` exists.
  virtual Status Link(const std::string& from, const std::string& to) = 0;
  // Renames in one step, replacing an existing `to`.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Renames unless `to` exists (EEXIST). EINVAL or ENOSYS where the file
  // system cannot refuse an existing target.
  virtual Status RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Swaps the files `a` and `b` in one step (both must exist), so that
  // what `b` named before is at `a` afterwards and can be checked. EINVAL,
  // ENOSYS or EOPNOTSUPP where the file system cannot (see NoExchange).
  virtual Status Exchange(const std::string& a, const std::string& b) = 0;
  virtual Status Unlink(const std::string& path) = 0;
  // Creates the folder `path` (its parent must exist); EEXIST when
  // something is there.
  virtual Status CreateFolder(const std::string& path) = 0;
  // Whether we may write to the existing file `path` (EACCES, EROFS).
  virtual Status CanWrite(const std::string& path) = 0;
  // Flushes a folder, so new names and renames inside it are on disk.
  virtual Status SyncFolder(const std::string& folder) = 0;
  // Flushes the whole file system that holds `path` (one flush for many
  // files).
  virtual Status SyncFileSystem(const std::string& path) = 0;
  // The names in `folder` other than "." and "..".
  virtual Status ListFolder(const std::string& folder, std::vector<std::string>* names) = 0;
};

// The file system cannot swap two names in one step.
bool NoExchange(int code);

// The local file system.
FileEnv& DefaultFileEnv();

// Creates `folder` and the folders above it that are missing. Succeeds when
// it is a folder already.
Status MakeFolders(FileEnv& env, const std::string& folder);

// How many files this process may have open at once.
std::size_t OpenFileLimit();

}  // namespace quorvel::platform

/*
 * Implements the file layer on POSIX calls: PosixFileEnv opens files as PosixReadableFile or
 * PosixWritableFile objects, each owning one descriptor that its destructor closes, and every call
 * turns errno into a Status. DefaultFileEnv hands all callers the same function-local instance.
 * MakeFolders builds on Lookup and CreateFolder, and ReadFront loops over ReadAt. Reads, writes
 * and locks retry calls interrupted by a signal (EINTR) instead of reporting them.
 */
#include "platform/file_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform {
namespace {

// Falls back to EIO when errno is 0, so a failed call never yields a Status that reads as ok.
Status LastError() { return Status::Error(errno != 0 ? errno : EIO); }

// Anything that is not a regular file, folder or symbolic link (a pipe, socket or device) keeps
// the default kind kOther.
FileStatus ToFileStatus(const struct stat& st) {
  FileStatus status;
  if (S_ISREG(st.st_mode)) {
    status.kind = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    status.kind = FileKind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    status.kind = FileKind::kSymlink;
  }
  status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  // Keeps the permission, set-id and sticky bits and drops the file-type bits.
  status.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  status.uid = st.st_uid;
  status.gid = st.st_gid;
  status.links = static_cast<std::uint64_t>(st.st_nlink);
  // Nanoseconds as one number: 2 seconds and 5 nanoseconds give 2000000005, so UnchangedSince
  // compares a single value.
  status.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return status;
}

Status TryLockFd(int fd) {
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return LastError();
  }
  return {};
}

// An empty folder name means the current working directory.
std::string FolderOrDot(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

class PosixReadableFile : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { ::close(fd_); }

  Status ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got) override {
    for (;;) {
      // pread reads at `offset` without moving the descriptor's position; a short read is returned
      // as it is, and callers such as ReadFront loop for the rest.
      ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return LastError();
    }
  }

  Status Stat(FileStatus* status) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return LastError();
    *status = ToFileStatus(st);
    return {};
  }

  Status TryLock() override { return TryLockFd(fd_); }

 private:
  int fd_;
};

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  // Close sets fd_ to -1, so a file already closed is not closed a second time here.
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(const char* data, std::size_t size) override {
    while (size > 0) {
      // write may take fewer bytes than asked: with 10 bytes and 6 written, the loop writes the
      // other 4.
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }

  Status Sync() override { return ::fsync(fd_) == 0 ? Status() : LastError(); }

  Status Stat(FileStatus* status) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return LastError();
    *status = ToFileStatus(st);
    return {};
  }

  Status SetPermissions(std::uint32_t mode, std::uint32_t uid, std::uint32_t gid) override {
    // Ownership first: a change of owner clears the set-id bits.
    if (::geteuid() == 0) (void)!::fchown(fd_, uid, gid);
    return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? Status() : LastError();
  }

  Status TryLock() override { return TryLockFd(fd_); }

  Status Close() override {
    // fd_ is cleared before close, so even a failed close is not retried by a later Close or the
    // destructor.
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) return {};
    return ::close(fd) == 0 ? Status() : LastError();
  }

 private:
  int fd_;
};

class PosixFileEnv : public FileEnv {
 public:
  Status Lookup(const std::string& path, FileStatus* status) override {
    struct stat st {};
    if (path.empty()) return Status::Error(ENOENT);
    if (::lstat(path.c_str(), &st) != 0) return LastError();
    *status = ToFileStatus(st);
    return {};
  }

  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    // O_NOFOLLOW makes a final symbolic link fail (ELOOP), and O_NONBLOCK keeps opening a named
    // pipe from waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return LastError();
    file->reset(new PosixReadableFile(fd));
    return {};
  }

  Status CreateNew(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    // O_CREAT with O_EXCL gives EEXIST for any existing name, a symbolic link included; 0600 is
    // further narrowed by the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return LastError();
    file->reset(new PosixWritableFile(fd));
    return {};
  }

  Status Link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str()) == 0 ? Status() : LastError();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? Status() : LastError();
  }

  Status RenameNoReplace(const std::string& from, const std::string& to) override {
#if defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
    // renameat2 is called through syscall; where the headers lack it or its flag, the result is
    // ENOSYS, which callers treat as "cannot refuse".
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    return LastError();
#else
    return Status::Error(ENOSYS);
#endif
  }

  Status Exchange(const std::string& a, const std::string& b) override {
#if defined(SYS_renameat2) && defined(RENAME_EXCHANGE)
    if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
    return LastError();
#else
    return Status::Error(ENOSYS);
#endif
  }

  Status Unlink(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? Status() : LastError();
  }

  Status CreateFolder(const std::string& path) override {
    // 0777 is narrowed by the process umask.
    return ::mkdir(path.c_str(), 0777) == 0 ? Status() : LastError();
  }

  Status CanWrite(const std::string& path) override {
    return ::access(path.c_str(), W_OK) == 0 ? Status() : LastError();
  }

  Status SyncFolder(const std::string& folder) override {
    // O_DIRECTORY makes a path that is not a folder fail with ENOTDIR.
    int fd = ::open(FolderOrDot(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    Status result = ::fsync(fd) == 0 ? Status() : LastError();
    ::close(fd);
    return result;
  }

  Status SyncFileSystem(const std::string& path) override {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LastError();
#ifdef __linux__
    // syncfs flushes only the file system holding `fd`; the other branch flushes every file system
    // and has no error to report.
    Status result = ::syncfs(fd) == 0 ? Status() : LastError();
#else
    ::sync();
    Status result;
#endif
    ::close(fd);
    return result;
  }

  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = ::opendir(FolderOrDot(folder).c_str());
    if (!dir) return LastError();
    // readdir returns null both at the end and on failure, so errno is cleared before each call
    // and checked after the loop to tell them apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names->push_back(entry->d_name);
      errno = 0;
    }
    Status result = errno == 0 ? Status() : LastError();
    ::closedir(dir);
    return result;
  }
};

}  // namespace

std::string Status::Text() const {
  if (ok()) return "success";
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in `buffer`.
  const std::string system = ::strerror_r(code_, buffer, sizeof buffer);
  return context_.empty() ? system : context_ + ": " + system;
}

bool NoExchange(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

FileEnv& DefaultFileEnv() {
  // Constructed on first call and shared by every caller after that.
  static PosixFileEnv env;
  return env;
}

Status MakeFolders(FileEnv& env, const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return {};
  FileStatus found;
  Status status = env.Lookup(path, &found);
  // Lookup does not follow symbolic links, so a link to a folder counts as ENOTDIR here.
  if (status.ok()) return found.kind == FileKind::kDirectory ? Status() : Status::Error(ENOTDIR);
  if (status.code() != ENOENT) return status;
  // The parent is made first: "a/b" recurses on "a/", which becomes "a"; "/x" recurses on "/",
  // which stops at once; a relative "a" has no slash and is created directly.
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    status = MakeFolders(env, path.substr(0, slash + 1));
    if (!status.ok()) return status;
  }
  status = env.CreateFolder(path);
  // EEXIST counts as success, covering a folder that appeared between Lookup and CreateFolder.
  return status.code() == EEXIST ? Status() : status;
}

std::size_t OpenFileLimit() {
  struct rlimit limit {};
  // A failed query or an unlimited soft limit both give 1024.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<std::size_t>(limit.rlim_cur);
}

Status ReadFront(ReadableFile& file, std::size_t size, std::string& bytes) {
  bytes.resize(size);
  std::size_t used = 0;
  while (used < bytes.size()) {
    std::size_t got = 0;
    Status status = file.ReadAt(used, bytes.data() + used, bytes.size() - used, &got);
    if (!status.ok()) return status;
    if (got == 0) break;
    used += got;
  }
  // Shrinks to what was read, so a 3-byte file asked for 10 bytes yields 3.
  bytes.resize(used);
  return {};
}

}  // namespace quorvel::platform

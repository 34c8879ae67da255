/*
 * Implements the file interfaces twice: LocalFile wraps a POSIX descriptor and turns each failing
 * call into a FileError, while MemoryFile reads and writes a string owned by a MemoryFileOpener.
 * Each Open of a MemoryFileOpener hands out a view of that same string, so a table built through
 * one file is read back through the next.
 */
#include "platform/table_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform {
namespace {

// Reads errno, so it must be called before anything else can change it.
std::string ErrorText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

class LocalFile : public RandomAccessFile {
 public:
  explicit LocalFile(int fd) : fd_(fd) {}
  ~LocalFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Loops because pread may return fewer bytes than asked. A signal (EINTR) makes it retry, and a
  // zero return means end of file, so a 100-byte file read at 90 for 20 bytes yields 10.
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) override {
    CheckOpen();
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileError(ErrorText("read failed"));
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  // Loops until every byte is written; pwrite past the end grows the file, and the gap reads back
  // as zeros.
  void WriteAt(std::int64_t offset, const void* data, std::size_t size) override {
    CheckOpen();
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileError(ErrorText("write failed"));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  std::int64_t Size() override {
    CheckOpen();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw FileError(ErrorText("stat failed"));
    return st.st_size;
  }

  // fd_ is cleared before close, so a close that throws is never repeated by a later Close or by
  // the destructor.
  void Close() override {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw FileError(ErrorText("close failed"));
  }

 private:
  void CheckOpen() const {
    if (fd_ < 0) throw FileError("file is closed");
  }

  int fd_;
};

class LocalFileOpenerImpl : public FileOpener {
 public:
  std::unique_ptr<RandomAccessFile> Open(const std::string& path, FileOpenMode mode) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case FileOpenMode::kReadOnly: flags |= O_RDONLY; break;
      case FileOpenMode::kReadWrite: flags |= O_RDWR; break;
      case FileOpenMode::kCreateExclusive: flags |= O_RDWR | O_CREAT; break;
    }
    // 0666 applies only when the file is created, and the umask narrows it.
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    // A folder can be opened read-only, so this regular-file check is what rejects it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    if (mode == FileOpenMode::kCreateExclusive) {
      // Lock before emptying, so a file that someone else holds is left as
      // it was.
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
      }
    }
    return std::make_unique<LocalFile>(fd);
  }
};

class MemoryFile : public RandomAccessFile {
 public:
  MemoryFile(std::string& bytes, bool writable) : bytes_(bytes), writable_(writable) {}

  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) override {
    // Past the end nothing is read; otherwise copy stops at the end of the string, so short reads
    // happen only there.
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes_.size()) return 0;
    return bytes_.copy(static_cast<char*>(buffer), size, static_cast<std::size_t>(offset));
  }

  void WriteAt(std::int64_t offset, const void* data, std::size_t size) override {
    if (!writable_) throw FileError("write failed: opened for reading");
    if (offset < 0) throw FileError("write failed: negative offset");
    const auto start = static_cast<std::size_t>(offset);
    // A write past the end first pads the gap with NUL bytes.
    if (bytes_.size() < start + size) bytes_.resize(start + size, '\0');
    bytes_.replace(start, size, static_cast<const char*>(data), size);
  }

  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }

  void Close() override {}

 private:
  std::string& bytes_;
  bool writable_;
};

}  // namespace

// The path is ignored: every file opened here shares bytes_ and is writable unless opened
// read-only. Such a file must not outlive this opener.
std::unique_ptr<RandomAccessFile> MemoryFileOpener::Open(const std::string&, FileOpenMode mode) {
  if (mode == FileOpenMode::kCreateExclusive) bytes_.clear();
  return std::make_unique<MemoryFile>(bytes_, mode != FileOpenMode::kReadOnly);
}

FileOpener& LocalFileOpener() {
  static LocalFileOpenerImpl opener;
  return opener;
}

}  // namespace quorvel::platform

/*
 * Thin POSIX wrappers for reading a file whole, checking write access, making a chain of folders,
 * looking files up, listing a folder and splitting paths. Every look-up goes through StatAt, which
 * reports on the target of a symbolic link while remembering that it was one. FindFile resolves
 * full paths from the current folder; FileLookup keeps one folder descriptor open between calls
 * and ReadFolder uses the open directory's descriptor, so each entry resolves only its own name.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quorvel::platform {
namespace {

// Closes a descriptor when it leaves scope.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() { ::close(fd_); }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;

 private:
  int fd_;
};

// Looks up `path` relative to `folderFd`, following a symbolic link.
std::optional<FileInfo> StatAt(int folderFd, const std::string& path, std::string name) {
  struct stat st {};
  // The first stat does not follow links, only to learn whether this is one; the second follows
  // it, so a dangling link yields nullopt.
  if (::fstatat(folderFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const bool isSymlink = S_ISLNK(st.st_mode);
  if (isSymlink && ::fstatat(folderFd, path.c_str(), &st, 0) != 0) return std::nullopt;
  FileInfo info;
  info.name = std::move(name);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.isSymlink = isSymlink;
  return info;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FdGuard guard(fd);
  struct stat st {};
  // Folders are refused; any other kind of file is read as a byte stream.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  // Read straight into the result, sized from the file; a file that grows
  // meanwhile is read on to its end.
  std::string bytes(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0, '\0');
  std::size_t used = 0;
  for (;;) {
    // Growing by 65536 when full lets the next read report the end; a 100-byte file fills 100
    // bytes, grows to 65636, reads 0 and is cut back to 100.
    if (used == bytes.size()) bytes.resize(bytes.size() + (1 << 16));
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      // An interrupted read is retried; any other error discards everything read so far.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

bool IsWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool MakeFolders(const std::string& folder, unsigned mode) {
  if (folder.empty()) return false;
  // Each prefix that ends before a '/' is one folder to make, outermost first.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string prefix = folder.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 &&
        errno != EEXIST) {
      return false;
    }
    if (end == std::string::npos) break;
  }
  // EEXIST is also reported when a plain file holds the name, so the result is checked to be a
  // folder.
  std::optional<FileInfo> made = FindFile(folder);
  return made && made->isDirectory;
}

std::optional<FileInfo> FindFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return StatAt(AT_FDCWD, path, BaseName(path));
}

FileLookup::~FileLookup() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

std::optional<FileInfo> FileLookup::Find(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string name = BaseName(path);
  // A bare name or a name ending in '/' is looked up by full path instead.
  if (folder.empty() || name.empty()) return FindFile(path);
  // The cache is keyed on the folder text, so switching folders closes the old descriptor; O_PATH
  // gives a descriptor usable only as a base for look-ups.
  if (folder != folder_) {
    if (folderFd_ >= 0) ::close(folderFd_);
    folder_ = folder;
    folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  // A failed open leaves folder_ set and folderFd_ at -1, so further paths in that folder use
  // FindFile without retrying the open.
  if (folderFd_ < 0) return FindFile(path);
  return StatAt(folderFd_, name, name);
}

std::optional<std::vector<FileInfo>> ReadFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<FileInfo> entries;
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // Looked up relative to the open folder: one name to resolve per entry.
    if (std::optional<FileInfo> info = StatAt(::dirfd(dir), entry->d_name, entry->d_name)) {
      entries.push_back(std::move(*info));
    }
  }
  ::closedir(dir);
  // A read error discards the entries collected so far.
  if (!ok) return std::nullopt;
  return entries;
}

std::vector<FileInfo> ListFolder(const std::string& folder) {
  std::optional<std::vector<FileInfo>> entries = ReadFolder(folder);
  return entries ? std::move(*entries) : std::vector<FileInfo>{};
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // "a/b" gives "a/", "/x" gives "/", "x" gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // A path ending in '/' gives "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return "";
  return absolute.lexically_normal().string();
}

}  // namespace quorvel::platform

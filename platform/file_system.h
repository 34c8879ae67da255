// Whole-file operations on the local file system, as the engine needs them:
// read a file whole, make folders, look files and folders up. Files are
// written through a FileEnv (file_env.h), replaced whole by ReplaceFile
// (staging_files.h).
//
// Paths are byte strings in the system code page (UTF-8 here) with '/' as
// the separator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

// What a look-up finds. Symbolic links are followed: the fields describe
// the file or folder a link points to, and isSymlink says it was a link.
struct FileInfo {
  std::string name;      // the name as the file system spells it, no folder
  std::uint64_t size = 0;
  bool isDirectory = false;
  bool isRegular = false;  // a regular file: no folder, pipe, device or socket
  bool isSymlink = false;
};

// Reads the whole file. Empty optional when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Whether `path` exists and we may write to it (a file the user made
// read-only is left alone).
bool IsWritable(const std::string& path);

// Creates `folder` and any folder above it that is missing, each new one
// with the permission bits `mode` less the umask (the settings folder asks
// for 0700, as the XDG base directory rules say). True when the folder is
// there afterwards.
bool MakeFolders(const std::string& folder, unsigned mode = 0777);

// Looks `path` up. Empty optional when nothing is there.
std::optional<FileInfo> FindFile(const std::string& path);

// Looks up many files in a row, as loading a project does for each of its
// files. Files of one folder usually follow each other, so the folder is
// opened once and each file is looked up relative to it: the kernel then
// resolves one name per file instead of the whole path.
class FileLookup {
 public:
  FileLookup() = default;
  ~FileLookup();
  FileLookup(const FileLookup&) = delete;
  FileLookup& operator=(const FileLookup&) = delete;

  // What FindFile(path) gives.
  std::optional<FileInfo> Find(const std::string& path);

 private:
  std::string folder_;  // the folder open as folderFd_, with its trailing '/'
  int folderFd_ = -1;
};

// The entries of `folder` other than "." and "..", in the order the file
// system returns them; links that lead nowhere are left out. Nothing when
// the folder cannot be read.
std::optional<std::vector<FileInfo>> ReadFolder(const std::string& folder);

// ReadFolder, with an empty list when the folder cannot be read.
std::vector<FileInfo> ListFolder(const std::string& folder);

// The folder part of `path` with its trailing '/', or "" when it has none.
std::string FolderOf(const std::string& path);

// The last path component of `path`.
std::string BaseName(const std::string& path);

// `path` made absolute against the current folder and lexically normalised
// ("." and ".." components and repeated separators resolved in the text,
// without looking at the disk). "" when the current folder is unknown.
std::string AbsolutePath(const std::string& path);

}  // namespace quorvel::platform

// Whole-file operations on the local file system, as the engine needs them:
// read a file whole, replace a file without ever leaving it half-written,
// copy without overwriting, rename and look a file up.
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

// Replaces (or creates) `path` with `bytes` so that the file is either the
// old one or the whole new one: the bytes go to a temporary file in the same
// folder, are flushed to disk and the temporary file is renamed over `path`.
// An existing file keeps its permission bits. On failure nothing at `path`
// changes and no temporary file is left behind.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);
// The same for a file of secrets: it is readable and writable by its owner
// only (mode 0600), whatever bits the file it replaces had.
bool WritePrivateFileAtomically(const std::string& path, const std::string& bytes);

// Copies `from` to `to` unless `to` already exists. The copy is complete and
// flushed to disk before it appears under its name. Fails when `to` exists.
bool CopyFileNoOverwrite(const std::string& from, const std::string& to);

// Whether `path` exists and we may write to it (a file the user made
// read-only is left alone).
bool IsWritable(const std::string& path);

// Renames `from` to `to` in one step, replacing an existing `to`.
bool RenameFile(const std::string& from, const std::string& to);

// Creates `folder` and any folder above it that is missing, each new one
// with the permission bits `mode` less the umask (the settings folder asks
// for 0700, as the XDG base directory rules say). True when the folder is
// there afterwards.
bool MakeFolders(const std::string& folder, unsigned mode = 0777);

// Moves `from` to `to`, replacing an existing `to`: a rename, or across file
// systems a complete copy put in place in one step, then `from` removed.
bool MoveFile(const std::string& from, const std::string& to);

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

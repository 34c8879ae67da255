// A file that is rebuilt in place under a temporary name beside its target
// (a table file written record by record) and then takes the target's name
// in one step, so the target is always either the old file or the whole new
// one.
#pragma once

#include <sys/types.h>

#include <string>

namespace quorvel::platform {

class FileReplacement {
 public:
  // Creates a new, empty, hidden temporary file beside `target`. It gets the
  // permission bits (and, where we may, the owner) of an existing target,
  // so replacing a file never widens who may read it; for a new target it
  // gets `newFileMode`. ok() tells whether it could be created.
  FileReplacement(const std::string& target, mode_t newFileMode);
  ~FileReplacement();  // removes the temporary file unless committed
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool ok() const { return !tempPath_.empty(); }
  // Where to write the new content: an existing, empty file.
  const std::string& tempPath() const { return tempPath_; }

  // Flushes the temporary file to disk and renames it over the target, then
  // flushes the folder. On failure the target is as it was and the
  // temporary file is removed.
  bool Commit();

 private:
  std::string target_;
  std::string tempPath_;
  bool committed_ = false;
};

}  // namespace quorvel::platform

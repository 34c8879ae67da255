// Where a run keeps the backup of each file it protects: beside the file as
// path + ".bak", or in a backup folder outside the site, at the file's path
// relative to the folder it was chosen from, + ".bak". Lock and unlock use
// the same place, so unlock finds what lock kept.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

struct BackupPlace {
  // Empty: beside each file.
  std::string folder;
  // The folders the relative paths start from (the site folders the files
  // were chosen from); the longest one holding a file counts. A file in none
  // of them keeps only its name.
  std::vector<std::string> roots;

  bool Beside() const { return folder.empty(); }
  std::string PathFor(const std::string& file) const;
};

}  // namespace quorvel

// Where a run keeps the backup of each file it protects: beside the file as
// path + ".bak", or in a backup folder outside the site, at the file's whole
// path below that folder, + ".bak" (/site/en/about.html in /backups is kept
// as /backups/site/en/about.html.bak). Lock and unlock use the same place,
// so unlock finds what lock kept whatever PATHs each was given, and two
// sites with the same names inside never share a backup.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct BackupPlace {
  // Empty: beside each file.
  std::string folder;
  // The folders the files were chosen from. Earlier versions kept each
  // backup at the file's path relative to the longest of them that holds
  // it; unlock still looks there (LegacyPathFor).
  std::vector<std::string> roots;

  bool Beside() const { return folder.empty(); }
  // `file` is an absolute path.
  std::string PathFor(const std::string& file) const;
  // Where an earlier version kept the backup of `file`, when that is not
  // PathFor(file).
  std::optional<std::string> LegacyPathFor(const std::string& file) const;
};

}  // namespace quorvel

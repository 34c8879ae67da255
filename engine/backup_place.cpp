/*
 * Works out where a file's backup goes: beside it with ".bak" added, or inside the backup folder,
 * mirroring the file's absolute path. LegacyPathFor gives the older spot in that folder, relative
 * to the innermost root.
 */
#include "engine/backup_place.h"

#include "platform/file_system.h"

namespace quorvel {
namespace {

std::string InFolder(std::string folder, const std::string& relative) {
  if (folder.back() != '/') folder += '/';
  return folder + relative + ".bak";
}

}  // namespace

std::string BackupPlace::PathFor(const std::string& file) const {
  if (Beside()) return file + ".bak";
  const std::string absolute = platform::AbsolutePath(file);
  const std::string& whole = absolute.empty() ? file : absolute;
  // For "/site/a.html" and the folder "/bk", the backup is "/bk/site/a.html.bak".
  return InFolder(folder, whole.front() == '/' ? whole.substr(1) : whole);
}

std::optional<std::string> BackupPlace::LegacyPathFor(const std::string& file) const {
  if (Beside()) return std::nullopt;
  std::string relative = platform::BaseName(file);
  std::size_t longest = 0;
  for (std::string root : roots) {
    if (root.empty()) continue;
    if (root.back() != '/') root += '/';
    // The longest matching root wins; a file under no root falls back to its base name.
    if (root.size() > longest && file.size() > root.size() && file.compare(0, root.size(), root) == 0) {
      longest = root.size();
      relative = file.substr(root.size());
    }
  }
  std::string legacy = InFolder(folder, relative);
  // Nothing when the old spot is the current one.
  if (legacy == PathFor(file)) return std::nullopt;
  return legacy;
}

}  // namespace quorvel

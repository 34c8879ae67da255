#include "engine/backup_place.h"

#include "platform/file_system.h"

namespace quorvel {

std::string BackupPlace::PathFor(const std::string& file) const {
  if (Beside()) return file + ".bak";
  std::string relative = platform::BaseName(file);
  std::size_t longest = 0;
  for (std::string root : roots) {
    if (root.empty()) continue;
    if (root.back() != '/') root += '/';
    if (root.size() > longest && file.size() > root.size() && file.compare(0, root.size(), root) == 0) {
      longest = root.size();
      relative = file.substr(root.size());
    }
  }
  std::string path = folder;
  if (path.back() != '/') path += '/';
  return path + relative + ".bak";
}

}  // namespace quorvel

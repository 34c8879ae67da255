#include "engine/file_selection.h"

#include <unordered_set>

#include "platform/file_system.h"

namespace quorvel {

bool IsSelectableFileName(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot != std::string_view::npos && dot != 0;
}

std::size_t AddSelectedFiles(std::vector<FileItem>& files, const std::vector<std::string>& paths) {
  // A set, so that adding thousands of files to a long list stays linear.
  std::unordered_set<std::string> listed;
  listed.reserve(files.size() + paths.size());
  for (const FileItem& file : files) listed.insert(file.path);

  std::size_t added = 0;
  for (const std::string& path : paths) {
    if (!IsSelectableFileName(platform::BaseName(path)) || !listed.insert(path).second) continue;
    files.push_back(MakeFileItem(path));
    ++added;
  }
  return added;
}

}  // namespace quorvel

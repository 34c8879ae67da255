/*
 * Lists the pages of a folder and, when asked, of its sub-folders, using a stack of pending
 * folders instead of recursion. Each folder's entries are sorted by name, its pages are recorded
 * at once, and its sub-folders are pushed for later. Only the first folder sets folderRead.
 */
#include "engine/folder_scan.h"

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/file_system.h"

namespace quorvel {
namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  // A folder already ending in '/' gets no second one, so "a/" and "x.htm" give "a/x.htm".
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool ByName(const platform::FileInfo& a, const platform::FileInfo& b) { return a.name < b.name; }

}  // namespace

bool IsPageFileName(std::string_view name) {
  for (std::string_view ending : {std::string_view(".htm"), std::string_view(".html")}) {
    // The strict size test rejects a bare ".htm", whose size equals the ending's.
    if (name.size() > ending.size() && platform::EndsWithNoCase(name, ending)) return true;
  }
  return false;
}

FolderScan ScanFolder(const std::string& folder, bool includeSubfolders) {
  FolderScan scan;
  if (folder.empty()) return scan;
  // Folders still to scan, the next one last, so a deep tree costs no stack.
  std::vector<std::string> pending = {folder};
  bool first = true;
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    std::optional<std::vector<platform::FileInfo>> entries = platform::ReadFolder(current);
    if (!entries) {
      // The starting folder's own failure goes unlisted; it shows as folderRead staying false.
      if (!first) scan.unreadableFolders.push_back(current);
      first = false;
      continue;
    }
    if (first) scan.folderRead = true;
    first = false;

    std::sort(entries->begin(), entries->end(), ByName);
    std::vector<std::string> subfolders;
    for (const platform::FileInfo& entry : *entries) {
      if (!entry.isDirectory && IsPageFileName(entry.name)) {
        scan.files.push_back(
            {entry.name, entry.isRegular ? SizeText(entry.size) : std::string(), JoinPath(current, entry.name)});
      } else if (includeSubfolders && entry.isDirectory && !entry.isSymlink) {
        subfolders.push_back(JoinPath(current, entry.name));
      }
    }
    // Pushed in reverse, so the first sub-folder by name is popped next and is finished before its
    // later siblings.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
  return scan;
}

}  // namespace quorvel

// Expands a folder into the pages it holds, for "Add folder..." in the
// window and for folders named on quorvel-cli's command line.
//
// A page is a file whose name ends in ".htm" or ".html", letter case
// ignored. Pipes, devices and sockets with such a name are listed too (with
// an empty size), so that a run reports them as skipped rather than leaving
// them out unseen. Within a folder the pages come first, then each sub-folder
// (when asked for) handled completely before the next, both in name order,
// so every run over the same tree gives the same list. Symbolic links to
// files are taken like the files; links to folders are not followed, so a
// link that leads back up the tree cannot make the scan go round for ever.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/project_data.h"

namespace quorvel {

struct FolderScan {
  // The folder given could be listed (it exists and is a folder we may read).
  bool folderRead = false;
  // One row per page found, its size as the listing saw it.
  std::vector<FileItem> files;
  // Sub-folders met on the way that could not be listed; their pages are
  // missing from `files`.
  std::vector<std::string> unreadableFolders;
};

// True for "x.htm" and "x.HTML"; not for ".htm", "x.shtml" or "x.htm.bak".
bool IsPageFileName(std::string_view name);

// The pages of `folder` and, with `includeSubfolders`, of its sub-folders.
// Paths are `folder` joined with the names found, so a relative folder gives
// relative paths.
FolderScan ScanFolder(const std::string& folder, bool includeSubfolders);

}  // namespace quorvel

// The rules by which files picked one by one ("Add files...") join the
// project's file list; the window's dialog only supplies the paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/project_data.h"

namespace quorvel {

// True for a file name with a dot that is not its first character: "a.htm"
// and "a.b.htm", not "README" or ".htaccess".
bool IsSelectableFileName(std::string_view name);

// Appends a row for each of `paths`, in order, unless its name fails
// IsSelectableFileName or the list already has a row with that path. Paths
// are compared byte for byte, letter case included, because the file
// system tells "Page.htm" and "page.htm" apart. A file not found now still
// gets its row, with an empty size. Returns how many rows were added.
std::size_t AddSelectedFiles(std::vector<FileItem>& files, const std::vector<std::string>& paths);

}  // namespace quorvel

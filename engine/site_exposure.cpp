#include "engine/site_exposure.h"

#include <algorithm>
#include <set>

#include "platform/file_system.h"

namespace quorvel {
namespace {

// Names a static-site generator gives its search index, relative to a
// folder of the site; a trailing '/' marks a folder.
const char* const kIndexNames[] = {
    "searchindex.js",          // Sphinx
    "_sources/",               // Sphinx: the pages' source text
    "search_index.json",       // MkDocs
    "search/search_index.json",
    "searchindex.json",
    "search-index.json",
    "lunr-index.json",
    "lunr_index.json",
    "lunrindex.json",
};

std::string CommonFolder(const std::vector<std::string>& folders) {
  std::string common = folders.front();
  for (const std::string& folder : folders) {
    std::size_t n = 0;
    while (n < common.size() && n < folder.size() && common[n] == folder[n]) ++n;
    common.resize(n);
  }
  // Back to a whole folder name.
  const std::size_t slash = common.rfind('/');
  common.resize(slash == std::string::npos ? 0 : slash + 1);
  return common;
}

}  // namespace

std::vector<std::string> FindSearchIndexes(const std::vector<std::string>& files) {
  std::set<std::string> folders;
  for (const std::string& file : files) {
    std::string folder = platform::FolderOf(file);
    if (!folder.empty()) folders.insert(folder);
  }
  if (folders.empty()) return {};
  const std::string top = CommonFolder({folders.begin(), folders.end()});
  // Each folder of a page, and the folders above it up to the shared one.
  std::set<std::string> searched;
  for (std::string folder : folders) {
    while (folder.size() >= top.size() && searched.insert(folder).second) {
      if (folder.size() <= 1) break;
      const std::size_t slash = folder.rfind('/', folder.size() - 2);
      if (slash == std::string::npos) break;
      folder.resize(slash + 1);
    }
  }
  std::vector<std::string> found;
  for (const std::string& folder : searched) {
    for (const char* name : kIndexNames) {
      std::string path = folder + name;
      const bool wantFolder = path.back() == '/';
      if (wantFolder) path.pop_back();
      auto info = platform::FindFile(path);
      if (info && info->isDirectory == wantFolder) found.push_back(path);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool IndexProtected(const std::string& path, const asset::AssetSite& site,
                    const std::set<std::string>& protectedAssets) {
  if (protectedAssets.count(path) > 0) return true;
  // A folder: every file in it was an asset, and each is encrypted. Public
  // files in it, and files the run did not reach, leave it readable.
  const std::string folder = path + "/";
  auto below = [&](const std::string& file) { return file.compare(0, folder.size(), folder) == 0; };
  bool any = false;
  for (const std::string& file : site.assets) {
    if (!below(file)) continue;
    if (protectedAssets.count(file) == 0) return false;
    any = true;
  }
  return any && std::none_of(site.publicFiles.begin(), site.publicFiles.end(), below);
}

}  // namespace quorvel

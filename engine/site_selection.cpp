/*
 * Chooses which folders and files a lock run with assets covers, and finds the assets earlier runs
 * protected. ForEachSiteFolder runs SelectAssets over each given path that is a folder and stops
 * at the first folder that cannot be read whole. ChooseSite and ProtectedAssetsUnder both build on
 * that scan. ChooseSite gathers roots, assets and public files, refuses assets that are already
 * protected, and only then draws the site key. SiteRootsOf finds the roots from page paths alone,
 * and IsTooWideForSite and SplitPublicPatterns check and split what the user typed. Failures come
 * back as a SiteProblem plus a path, never as text.
 */
#include "engine/site_selection.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "engine/asset_format.h"
#include "platform/file_env.h"
#include "platform/file_system.h"

namespace quorvel::asset {
namespace {

// The first failure of a scan; the default, kNone with an empty path, means every folder was read.
struct FolderProblem {
  SiteProblem problem = SiteProblem::kNone;
  std::string path;
};

// Selects the assets of each of `folders` that is a folder and hands `take`
// the absolute folder and its selection; stops at the first folder that
// cannot be read whole: a run must not leave part of a site in clear
// without saying so.
FolderProblem ForEachSiteFolder(
    const std::vector<std::string>& folders, bool includeSubfolders, const AssetRules& rules,
    const std::function<void(const std::string& folder, const AssetSelection& selection)>& take) {
  for (const std::string& given : folders) {
    const std::string folder = platform::AbsolutePath(given);
    // An empty absolute path is passed over in the same way as a path that is not a folder.
    std::optional<platform::FileInfo> found = folder.empty() ? std::nullopt : platform::FindFile(folder);
    if (!found || !found->isDirectory) continue;
    const AssetSelection selection = SelectAssets(folder, includeSubfolders, rules);
    // The path is reported as the caller gave it, while an unreadable sub-folder is reported as
    // SelectAssets listed it first.
    if (!selection.folderRead) return {SiteProblem::kFolderUnreadable, given};
    if (!selection.unreadableFolders.empty())
      return {SiteProblem::kFolderUnreadable, selection.unreadableFolders.front()};
    // `take` sees a folder only once that folder was read whole. Folders taken earlier stay taken,
    // so callers drop their results when a problem comes back.
    take(folder, selection);
  }
  return {};
}

// `folder` with exactly one trailing '/'.
std::string WithSlash(std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // For example, "/a//" becomes "/a/", and both "" and "/" become "/".
  return folder + '/';
}

}  // namespace

SiteChoice ChooseSite(const std::vector<std::string>& folders, bool includeSubfolders, const AssetRules& rules) {
  SiteChoice choice;
  AssetSite site;
  // `taken` and `kept` drop paths that overlapping folders both yield, such as "/s" and "/s/docs"
  // given together, while the vectors keep the order in which paths were first seen.
  std::set<std::string> taken;
  std::set<std::string> kept;
  const FolderProblem read =
      ForEachSiteFolder(folders, includeSubfolders, rules, [&](const std::string& folder, const AssetSelection& selection) {
        site.roots.push_back(folder);
        for (const std::string& path : selection.assets)
          if (taken.insert(path).second) site.assets.push_back(path);
        for (const std::string& path : selection.publicFiles)
          if (kept.insert(path).second) site.publicFiles.push_back(path);
      });
  if (read.problem != SiteProblem::kNone) {
    choice.problem = read.problem;
    choice.path = read.path;
    return choice;
  }
  if (site.roots.empty()) {
    choice.problem = SiteProblem::kNoFolder;
    return choice;
  }
  // Each asset is opened and its header read. One asset that is protected already stops the whole
  // site, and `path` names it.
  for (const std::string& path : site.assets) {
    if (!IsProtectedAssetFile(path)) continue;
    choice.problem = SiteProblem::kProtectedAlready;
    choice.path = path;
    return choice;
  }
  // The key is drawn only after every check has passed, so a refused site never gets one.
  site.siteKey = strong::RandomKey();
  choice.site = std::move(site);
  return choice;
}

ProtectedAssets ProtectedAssetsUnder(const std::vector<std::string>& folders, bool includeSubfolders,
                                     const AssetRules& rules) {
  ProtectedAssets found;
  std::set<std::string> taken;
  const FolderProblem read =
      ForEachSiteFolder(folders, includeSubfolders, rules, [&](const std::string&, const AssetSelection& selection) {
        for (const std::string& path : selection.assets)
          if (IsProtectedAssetFile(path) && taken.insert(path).second) found.paths.push_back(path);
      });
  found.problem = read.problem;
  found.path = read.path;
  // On a problem the list is emptied, so a caller cannot act on part of a folder's assets.
  if (found.problem != SiteProblem::kNone) found.paths.clear();
  return found;
}

bool IsProtectedAssetFile(const std::string& path) {
  std::unique_ptr<platform::ReadableFile> file;
  std::string head;
  // The calls short-circuit, so `file` is dereferenced only after it opened. A file that cannot be
  // opened or read counts as not protected.
  return platform::DefaultFileEnv().OpenForReading(path, &file).ok() &&
         platform::ReadFront(*file, kMaxHeaderBytes, head).ok() && IsProtectedAsset(head);
}

std::vector<std::string> SiteRootsOf(const std::vector<std::string>& pagePaths) {
  std::set<std::string> folders;  // each with its trailing '/', so "/a/" sorts before "/a/b/" and "/a-b/"
  for (const std::string& page : pagePaths) {
    const std::string absolute = platform::AbsolutePath(page);
    const std::string folder = platform::FolderOf(absolute);
    // A page path with no folder part adds no root.
    if (!folder.empty()) folders.insert(WithSlash(folder));
  }
  std::vector<std::string> roots;
  for (const std::string& folder : folders) {
    // An ancestor sorts before every folder inside it, so it is a root by
    // the time they come.
    const bool inside = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
      // The trailing '/' makes "/a/" a prefix of "/a/b/" but not of "/a-b/".
      return folder.compare(0, root.size(), root) == 0;
    });
    if (!inside) roots.push_back(folder);
  }
  for (std::string& root : roots)
    if (root.size() > 1) root.pop_back();
  // Sorting is needed again because dropping the '/' changes the order: "/a-b/" sorts before "/a/"
  // ('-' is below '/'), but "/a" sorts before "/a-b".
  std::sort(roots.begin(), roots.end());
  return roots;
}

bool IsTooWideForSite(const std::string& root, const std::string& home) {
  const std::string folder = WithSlash(platform::AbsolutePath(root));
  // WithSlash turns both "/" and "//" into "/".
  if (folder == "/") return true;
  // An empty `home` turns off the home-folder check.
  return !home.empty() && folder == WithSlash(platform::AbsolutePath(home));
}

std::vector<std::string> SplitPublicPatterns(std::string_view text) {
  std::vector<std::string> patterns;
  std::string pattern;
  for (const char c : text) {
    // For example, "*.pdf, img/\t*.svg" gives "*.pdf", "img/" and "*.svg". Runs of separators
    // yield no empty patterns.
    if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!pattern.empty()) patterns.push_back(std::exchange(pattern, {}));
    } else {
      pattern += c;
    }
  }
  if (!pattern.empty()) patterns.push_back(std::move(pattern));
  return patterns;
}

}  // namespace quorvel::asset

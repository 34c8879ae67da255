// The site of a lock run with assets, chosen the same way for every front
// end: the folders it covers, the assets under them (SelectAssets), the
// files it keeps public, and a site key of the run's own. What cannot be
// done is returned as data; each front end puts it into its own words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset_selection.h"

namespace quorvel::asset {

enum class SiteProblem {
  kNone,
  kNoFolder,          // none of the folders given is a folder
  kFolderUnreadable,  // `path`: a folder (as given) or one of its sub-folders cannot be read
  kProtectedAlready,  // `path`: an asset protected by an earlier run, whose site key only its pages hold
};

struct SiteChoice {
  std::optional<AssetSite> site;  // set exactly when `problem` is kNone
  SiteProblem problem = SiteProblem::kNone;
  std::string path;
};

// The site over `folders` (paths that are not folders are passed over),
// with their sub-folders when `includeSubfolders`. An asset that is
// protected already refuses the whole site: each run draws a site key of
// its own and keeps it nowhere but in its pages, so an asset of an earlier
// run would open with none of this run's pages. The key is drawn only for
// a site that can be locked; `workerScript` is left to the caller.
SiteChoice ChooseSite(const std::vector<std::string>& folders, bool includeSubfolders, const AssetRules& rules);

// The protected assets under `folders`, in the order of a folder scan, each
// once: what an unlock or a recover of those folders puts back besides
// their pages. A folder that cannot be read whole gives kFolderUnreadable.
struct ProtectedAssets {
  std::vector<std::string> paths;
  SiteProblem problem = SiteProblem::kNone;
  std::string path;
};
ProtectedAssets ProtectedAssetsUnder(const std::vector<std::string>& folders, bool includeSubfolders,
                                     const AssetRules& rules);

// Whether the file at `path` is a protected asset (asset_format.h).
bool IsProtectedAssetFile(const std::string& path);

// The folders a project's site covers when only its pages are known: the
// folders that hold the pages, made absolute, with each folder inside
// another one dropped for that ancestor; sorted, each once. Everything
// under them that is not a page is an asset unless kept public.
std::vector<std::string> SiteRootsOf(const std::vector<std::string>& pagePaths);

// Whether `root` would take in far more than a site: the file system's root
// or the user's home folder `home` (compared once both are absolute).
bool IsTooWideForSite(const std::string& root, const std::string& home);

// The public patterns of a text as typed: separated by white space or
// commas, empty ones dropped.
std::vector<std::string> SplitPublicPatterns(std::string_view text);

}  // namespace quorvel::asset

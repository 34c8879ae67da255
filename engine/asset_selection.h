// Which files under a locked folder are assets to protect: every regular
// file that is not a page, unless a public pattern keeps it readable
// without a login.
//
// Public patterns are globs over the path relative to the locked folder,
// with '/' between names, matched with letter case:
//   *       any run of characters within one name
//   ?       one character other than '/'
//   [abc] [a-z] [!abc]   one character of (or not of) a set
//   \x      the character x itself
//   **      as a whole name: any number of folders, none included
// A pattern without '/' is matched against each name along the path, so
// "robots.txt" is kept in any folder and "downloads" keeps everything in
// any folder of that name. A pattern with '/' is matched from the locked
// folder down ("img/*.png", ".well-known/**"); a leading '/' changes
// nothing and a trailing '/' means everything in that folder. A pattern
// that matches a folder keeps everything below it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/strong_crypto.h"

namespace quorvel::asset {

// The service worker script a lock run writes at a locked folder's root.
inline constexpr std::string_view kWorkerFileName = "qv-asset-worker.js";

// What a site needs readable before a login, kept public whatever the user
// gives: crawlers' and browsers' well-known files, and the worker script.
const std::vector<std::string>& DefaultPublicPatterns();

// Whether `pattern` matches `relativePath` (or a folder above it).
bool GlobMatches(std::string_view pattern, std::string_view relativePath);

struct AssetRules {
  // Patterns the user keeps public, besides the defaults.
  std::vector<std::string> publicPatterns;
  // The run's pages: never assets, whatever their names.
  std::vector<std::string> pagePaths;
  // Folders inside the tree the run writes to (a backup folder): nothing
  // in them is an asset.
  std::vector<std::string> skippedFolders;
};

struct AssetSelection {
  // Paths as `folder` joined with the names found, in the order of a
  // folder scan: a folder's files by name, then each sub-folder.
  std::vector<std::string> assets;
  // Files left readable: those a public pattern matched.
  std::vector<std::string> publicFiles;
  // Sub-folders that could not be listed: their files are in neither list.
  std::vector<std::string> unreadableFolders;
  bool folderRead = false;
};

// The assets of `folder` and, with `includeSubfolders`, of its
// sub-folders. Pages (".htm" and ".html" names, and `rules.pagePaths`),
// the backups a run leaves beside files (a name ending in ".bak" next to
// the file it copies), symbolic links and anything not a regular file are
// neither assets nor public files. Links to folders are not followed.
AssetSelection SelectAssets(const std::string& folder, bool includeSubfolders, const AssetRules& rules);

// Bytes a page may grow by, by default, from the copies of its own images,
// style sheets, scripts and fonts embedded in it for opening from disk.
inline constexpr std::uint64_t kDefaultEmbedBudget = 2 * 1024 * 1024;

// The site of one lock run with assets: its site key and the locked
// folders, each of which gets the worker script at its root.
struct AssetSite {
  strong::Key siteKey{};
  std::vector<std::string> roots;
  // The files the run encrypts in place, after its pages (SelectAssets).
  std::vector<std::string> assets;
  // The files of the roots left readable on purpose (SelectAssets).
  std::vector<std::string> publicFiles;
  // The worker script the run copies to the roots, as the front end found
  // it beside the templates.
  std::string workerScript;
  // How many bytes each strong page may grow by from the encrypted copies
  // of the assets it shows, embedded so that the page shows them when it
  // is opened as a file, where no service worker runs. 0 embeds none.
  std::uint64_t embedBudget = kDefaultEmbedBudget;
};

// The address of the worker script, relative to the page at `pagePath`,
// of the innermost of `roots` that holds the page ("qv-asset-worker.js",
// "../qv-asset-worker.js"); nothing when none holds it. Paths are compared
// once made absolute.
std::optional<std::string> WorkerPathFor(const std::vector<std::string>& roots, const std::string& pagePath);

}  // namespace quorvel::asset

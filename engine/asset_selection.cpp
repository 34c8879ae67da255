/*
 * Decides which files under a locked folder get encrypted in place and which stay readable, and
 * finds a page's relative address for the worker script. SelectAssets walks the tree depth first
 * from an explicit stack, sorting each folder's entries by name and dropping pages, backups,
 * staging files, links and anything not a regular file. Every file left is tested against the
 * default and user patterns through GlobMatches. GlobMatches splits paths into names; NamesMatch,
 * NameMatches and SetMatches then match name lists, single names and bracket sets.
 */
#include "engine/asset_selection.h"

#include <algorithm>
#include <set>

#include "engine/folder_scan.h"
#include "platform/ascii_text.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"

namespace quorvel::asset {
namespace {

// Empty names are dropped, so "/a//b/" gives {"a", "b"}; this is why a leading or doubled '/' in a
// pattern or path changes nothing.
std::vector<std::string_view> Names(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty()) names.push_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

// A set "[...]" at the start of `pattern` against `c`; the set's length
// in `length`, 0 when the '[' opens no complete set (then it is literal).
bool SetMatches(std::string_view pattern, char c, std::size_t& length) {
  // Index 0 is the '['; members start after it and after an optional '!' or '^'.
  std::size_t i = 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool matched = false;
  bool first = true;
  for (; i < pattern.size(); ++i) {
    // A ']' as the first member is taken literally rather than closing the set, so "[]a]" holds
    // ']' and 'a'.
    if (pattern[i] == ']' && !first) {
      length = i + 1;
      return matched != negated;
    }
    first = false;
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
    char high = low;
    // A range needs a character after '-' that is not ']', so "[a-]" holds 'a' and '-'. For
    // "[a-c]" against 'b': low is 'a', high becomes 'c', 'b' matches, then the ']' at index 4
    // gives length 5.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      i += 2;
      if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
      high = pattern[i];
    }
    // Plain char comparison, so sets are case-sensitive.
    if (c >= low && c <= high) matched = true;
  }
  // No closing ']' was found; length 0 tells the caller to treat the '[' as a literal character.
  length = 0;
  return false;
}

// One name against one pattern name (no '/' in either).
bool NameMatches(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    const char p = pattern.front();
    if (p == '*') {
      while (!pattern.empty() && pattern.front() == '*') pattern.remove_prefix(1);
      if (pattern.empty()) return true;
      // Tries every suffix of the name, the empty one included. For "*.png" against "a.png", skips
      // 0 to 5 are tried, and skip 1 matches.
      for (std::size_t skip = 0; skip <= name.size(); ++skip)
        if (NameMatches(pattern, name.substr(skip))) return true;
      return false;
    }
    // Every pattern character other than '*' consumes one name character, so an exhausted name
    // fails here.
    if (name.empty()) return false;
    if (p == '?') {
      pattern.remove_prefix(1);
    } else if (p == '[') {
      std::size_t length = 0;
      const bool matched = SetMatches(pattern, name.front(), length);
      if (length == 0) {
        if (name.front() != '[') return false;
        pattern.remove_prefix(1);
      } else {
        if (!matched) return false;
        pattern.remove_prefix(length);
      }
    } else {
      // A backslash makes the next character literal; a lone trailing backslash matches a
      // backslash.
      if (p == '\\' && pattern.size() > 1) pattern.remove_prefix(1);
      if (pattern.front() != name.front()) return false;
      pattern.remove_prefix(1);
    }
    name.remove_prefix(1);
  }
  return name.empty();
}

// Pattern names against path names; "**" takes any number of them.
bool NamesMatch(const std::vector<std::string_view>& pattern, std::size_t p,
                const std::vector<std::string_view>& names, std::size_t n) {
  if (p == pattern.size()) return n == names.size();
  if (pattern[p] == "**") {
    // Tries skipping zero or more names. Pattern {"a", "**"} against {"a", "b", "c"}: after "a"
    // matches, skip 3 reaches the end of both lists and succeeds.
    for (std::size_t skip = n; skip <= names.size(); ++skip)
      if (NamesMatch(pattern, p + 1, names, skip)) return true;
    return false;
  }
  return n < names.size() && NameMatches(pattern[p], names[n]) && NamesMatch(pattern, p + 1, names, n + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Byte-wise name order makes the asset list independent of the order ReadFolder returns.
bool ByName(const platform::FileInfo& a, const platform::FileInfo& b) { return a.name < b.name; }

}  // namespace

const std::vector<std::string>& DefaultPublicPatterns() {
  // Built once, on the first call.
  static const std::vector<std::string> patterns = {"/robots.txt", "/favicon.ico", "/.well-known/**",
                                                    "/" + std::string(kWorkerFileName)};
  return patterns;
}

bool GlobMatches(std::string_view pattern, std::string_view relativePath) {
  const std::vector<std::string_view> names = Names(relativePath);
  // A path with no names matches no pattern.
  if (names.empty()) return false;
  if (pattern.find('/') == std::string_view::npos) {
    if (pattern.empty()) return false;
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return NameMatches(pattern, name); });
  }
  std::vector<std::string_view> patternNames = Names(pattern);
  if (patternNames.empty()) return false;
  // A trailing '/' appends "**", so "img/" matches "img/a/b.png".
  if (pattern.back() == '/') patternNames.push_back("**");
  // The path itself, or a folder above it.
  for (std::size_t length = names.size(); length >= 1; --length) {
    const std::vector<std::string_view> head(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(length));
    if (NamesMatch(patternNames, 0, head, 0)) return true;
  }
  return false;
}

AssetSelection SelectAssets(const std::string& folder, bool includeSubfolders, const AssetRules& rules) {
  AssetSelection selection;
  // An empty folder gives an empty selection with folderRead false.
  if (folder.empty()) return selection;
  std::set<std::string> pages;
  // Pages and skipped folders are compared in absolute form, as the scanned paths are below.
  for (const std::string& page : rules.pagePaths) pages.insert(platform::AbsolutePath(page));
  std::set<std::string> skipped;
  for (const std::string& skip : rules.skippedFolders) skipped.insert(platform::AbsolutePath(skip));
  std::vector<std::string> patterns = DefaultPublicPatterns();
  patterns.insert(patterns.end(), rules.publicPatterns.begin(), rules.publicPatterns.end());

  // Folders still to scan with their paths relative to `folder`, the next
  // one last.
  std::vector<std::pair<std::string, std::string>> pending = {{folder, ""}};
  // The first entry popped is the root. If it cannot be listed, only folderRead stays false; it
  // never goes into unreadableFolders.
  bool first = true;
  while (!pending.empty()) {
    const auto [current, relative] = std::move(pending.back());
    pending.pop_back();
    std::optional<std::vector<platform::FileInfo>> entries = platform::ReadFolder(current);
    if (!entries) {
      if (!first) selection.unreadableFolders.push_back(current);
      first = false;
      continue;
    }
    if (first) selection.folderRead = true;
    first = false;

    std::sort(entries->begin(), entries->end(), ByName);
    std::set<std::string> names;
    // All names of this folder, so the ".bak" test can see whether the copied file sits beside its
    // backup.
    for (const platform::FileInfo& entry : *entries) names.insert(entry.name);
    std::vector<std::pair<std::string, std::string>> subfolders;
    for (const platform::FileInfo& entry : *entries) {
      const std::string path = JoinPath(current, entry.name);
      const std::string relativePath = relative + entry.name;
      if (entry.isDirectory) {
        // Linked folders and skipped folders are never descended into.
        if (includeSubfolders && !entry.isSymlink && !skipped.count(platform::AbsolutePath(path)))
          subfolders.emplace_back(path, relativePath + "/");
        continue;
      }
      if (!entry.isRegular || entry.isSymlink || IsPageFileName(entry.name) ||
          platform::IsStagingFileName(entry.name))
        continue;
      // "x.bak" is skipped only when "x" is in the same folder; a lone "x.bak" stays an asset, and
      // a name of just ".bak" is never treated as a backup.
      if (entry.name.size() > 4 && entry.name.ends_with(".bak") &&
          names.count(entry.name.substr(0, entry.name.size() - 4)))
        continue;
      if (pages.count(platform::AbsolutePath(path))) continue;
      const bool isPublic = std::any_of(patterns.begin(), patterns.end(),
                                        [&](const std::string& pattern) { return GlobMatches(pattern, relativePath); });
      (isPublic ? selection.publicFiles : selection.assets).push_back(path);
    }
    // Pushed in reverse so the first sub-folder by name is popped next, giving name order depth
    // first.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
  return selection;
}

// Picks the longest root holding the page and climbs one "../" for each '/' below it. Root "/site"
// and page "/site/a/b.html" leave "a/b.html", giving "../qv-asset-worker.js".
std::optional<std::string> WorkerPathFor(const std::vector<std::string>& roots, const std::string& pagePath) {
  const std::string page = platform::AbsolutePath(pagePath);
  std::optional<std::string> best;
  std::size_t bestLength = 0;
  for (const std::string& root : roots) {
    std::string folder = platform::AbsolutePath(root);
    if (folder.empty()) continue;
    if (folder.back() != '/') folder += '/';
    // Skips a root that is the page itself, and once a match exists, any root no longer than it.
    if (!page.starts_with(folder) || page.size() == folder.size() || (best && folder.size() <= bestLength)) continue;
    const std::size_t depth =
        static_cast<std::size_t>(std::count(page.begin() + static_cast<std::ptrdiff_t>(folder.size()), page.end(), '/'));
    std::string path;
    for (std::size_t k = 0; k < depth; ++k) path += "../";
    path += kWorkerFileName;
    best = std::move(path);
    bestLength = folder.size();
  }
  return best;
}

}  // namespace quorvel::asset

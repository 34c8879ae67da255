/*
 * Reads, checks, picks and writes the share links of a links file, each a name with a strong::Key.
 * ReadShareLinks turns the file text into a list and refuses any line that is not a link, as well
 * as any name used twice. LinksForRun keeps the known key for each name a run lists and draws a
 * new random key for the others. FormatShareLinks and WriteShareLinks turn that list back into the
 * file, so a run reads the file, picks its links and then writes the file again. Keys travel as
 * base64url text through ShareLinkKeyText and ShareLinkKeyFromText.
 */
#include "engine/share_links.h"

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"
#include "platform/staging_files.h"

namespace quorvel {
namespace {

constexpr std::size_t kLongestName = 64;

}  // namespace

std::string ShareLinkKeyText(const strong::Key& key) {
  return strong::Base64Url(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

std::optional<strong::Key> ShareLinkKeyFromText(std::string_view text) {
  std::optional<std::string> bytes = strong::FromBase64Url(text);
  // A text that decodes to any length other than kKeyBytes is refused rather than cut or padded,
  // so only a whole key comes back.
  if (!bytes || bytes->size() != strong::kKeyBytes) return std::nullopt;
  strong::Key key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

bool IsShareLinkName(std::string_view name) {
  // For example, "team-a.v2" passes, "team a" fails on the space, and a 65-character name fails on
  // length before any character is looked at.
  if (name.empty() || name.size() > kLongestName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::optional<std::vector<ShareLink>> ReadShareLinks(const std::string& path, std::string& error) {
  std::vector<ShareLink> links;
  // A file that does not exist is no error: the first run starts from an empty list and creates
  // the file when it writes.
  if (!platform::FindFile(path)) return links;
  std::optional<std::string> text = platform::ReadWholeFile(path);
  if (!text) {
    error = "cannot read links file " + path;
    return std::nullopt;
  }
  std::size_t lineNumber = 0;
  // A final '\n' sets start to text->size(), which ends the loop, so a trailing newline adds no
  // empty line and does not move lineNumber.
  for (std::size_t start = 0; start < text->size();) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    start = end + 1;
    ++lineNumber;
    // Lines ending in "\r\n" read the same as lines ending in '\n'.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Only the first space splits the line: "docs AbC" gives the name "docs" and the key text
    // "AbC". A line with no space has no key, so it is refused.
    const std::size_t space = line.find(' ');
    std::optional<strong::Key> key =
        space == std::string_view::npos ? std::nullopt : ShareLinkKeyFromText(line.substr(space + 1));
    const std::string_view name = line.substr(0, space);
    if (!key || !IsShareLinkName(name)) {
      error = "line " + std::to_string(lineNumber) + " of links file " + path + " is not a share link";
      return std::nullopt;
    }
    // Duplicates are found by a linear scan of the links read so far. The first repeat stops the
    // whole read, so no partial list is returned.
    if (std::any_of(links.begin(), links.end(), [&](const ShareLink& link) { return link.name == name; })) {
      error = "links file " + path + " names the link " + std::string(name) + " twice";
      return std::nullopt;
    }
    links.push_back({std::string(name), *key});
  }
  return links;
}

std::vector<ShareLink> LinksForRun(const std::vector<std::string>& names, const std::vector<ShareLink>& known) {
  std::vector<ShareLink> links;
  for (const std::string& name : names) {
    auto found = std::find_if(known.begin(), known.end(), [&](const ShareLink& link) { return link.name == name; });
    // A name missing from `known` gets a fresh key. Its earlier link, if it had one elsewhere,
    // therefore opens nothing on the pages of this run.
    links.push_back(found != known.end() ? *found : ShareLink{name, strong::RandomKey()});
  }
  return links;
}

std::string FormatShareLinks(const std::vector<ShareLink>& links) {
  std::string text =
      "# Share links of pages locked by quorvel-cli. Each key opens the pages without a password:\n"
      "# keep this file private. A lock run with --links-file keeps here the links it names and no\n"
      "# others; a link left out opens nothing once its pages are locked again.\n";
  // One "name key" line per link, in the same form that ReadShareLinks reads back.
  for (const ShareLink& link : links) text += link.name + " " + ShareLinkKeyText(link.key) + "\n";
  return text;
}

platform::Status WriteShareLinks(const std::string& path, const std::vector<ShareLink>& links) {
  // Mode 0600 keeps the keys readable by their owner only.
  return platform::ReplaceFile(platform::DefaultFileEnv(), path, FormatShareLinks(links), 0600,
                              platform::ReplaceMode::kAlwaysThis);
}

}  // namespace quorvel

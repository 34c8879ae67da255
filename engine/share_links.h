// Share links of their own: each is an account of the strong pages with a
// random 256-bit key and no password, named by the publisher. quorvel-cli
// keeps the keys in a links file the publisher names, the window in the
// project file beside the passwords (both written readable by their owner
// only), so that a later lock run lists the same links again and the link
// of a page can be printed. A lock run that does not list a link leaves it
// out of its pages: the link then opens nothing.
//
// The links file is text: comment lines starting with '#', and one line per
// link, its name, one space and its key in base64url.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/strong_format.h"
#include "platform/file_env.h"

namespace quorvel {

struct ShareLink {
  std::string name;
  strong::Key key{};

  bool operator==(const ShareLink&) const = default;
};

// Names are 1 to 64 letters, digits, '.', '_' and '-': safe to print and
// to pass on a command line.
bool IsShareLinkName(std::string_view name);

// A link's key as files keep it (base64url), and back; nothing for a text
// that is no key.
std::string ShareLinkKeyText(const strong::Key& key);
std::optional<strong::Key> ShareLinkKeyFromText(std::string_view text);

// The links a file holds; an empty list for a file that does not exist.
// Nothing, with `error` set, for a file that cannot be read or holds a
// line that is no link.
std::optional<std::vector<ShareLink>> ReadShareLinks(const std::string& path, std::string& error);

// The links of a run naming `names`: the key `known` holds for a name,
// else a new random key. In the order of `names`.
std::vector<ShareLink> LinksForRun(const std::vector<std::string>& names, const std::vector<ShareLink>& known);

// The text of a links file holding `links`.
std::string FormatShareLinks(const std::vector<ShareLink>& links);

// Replaces the file with `links`, mode 0600, whole or not at all.
platform::Status WriteShareLinks(const std::string& path, const std::vector<ShareLink>& links);

}  // namespace quorvel

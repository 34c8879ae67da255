// The address that opens a strong page without typing a password, for
// quorvel-cli share and the window's Share links dialog. A share link's fragment carries its own random key (see
// share_links.h); an account's link carries the account's tag and the key
// derived from its password. Browsers never send a fragment to a server.
#pragma once

#include <optional>
#include <string>

#include "engine/strong_format.h"

namespace quorvel {

struct ShareRequest {
  std::string url;                 // the address the page has on the web
  std::optional<std::string> page;  // the locked page on this computer
  std::string userId;
  std::string password;
  // A share link's key and name: the link made is that link's, and the
  // account above is not used.
  std::optional<strong::Key> linkKey;
  std::string linkName;
};

struct ShareResult {
  bool ok = false;
  std::string link;   // when ok
  std::string error;  // otherwise, one sentence
};

// Reads the locked page (the one `page` names, else the file the URL or
// path `url` names), checks that the account or the share link opens it
// and makes the link.
ShareResult MakeShareLink(const ShareRequest& request);

// The local file a file:// URL names, percent escapes decoded; nothing for
// another kind of address.
std::optional<std::string> FileUrlPath(const std::string& url);

// A file:// URL for an absolute path, with the characters a URL cannot hold
// escaped.
std::string FileUrlOf(const std::string& absolutePath);

}  // namespace quorvel

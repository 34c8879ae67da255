#include "engine/share_address.h"

#include "engine/page_recovery.h"
#include "engine/strong_format.h"
#include "platform/file_system.h"

namespace quorvel {
namespace {

// The value of one hex digit in either case; -1 marks anything else, so callers can refuse a
// malformed escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A scheme is a letter, then letters, digits, '+', '-' or '.', up to a colon; so "C:\x" counts as
// having one, while "/a:b" does not, since its first character is not a letter.
bool HasScheme(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> FileUrlPath(const std::string& url) {
  constexpr std::string_view kPrefix = "file://";
  if (url.size() < kPrefix.size() || url.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::string rest = url.substr(kPrefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  // "file://localhost/..." and "file:///..." name this computer.
  if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
  // Erasing 9 characters keeps the slash of "localhost/"; any other host leaves no leading slash
  // here and is refused.
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A '%' without two hex digits after it is copied as it is, so "%2G" stays, while "%20"
    // becomes a space.
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

std::string FileUrlOf(const std::string& absolutePath) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (char c : absolutePath) {
    const auto byte = static_cast<unsigned char>(c);
    // Letters, digits, '/' and these marks pass through; every other byte, each byte of UTF-8
    // included, becomes %XX, e.g. a space becomes %20.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("/-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
    if (plain) {
      url += c;
    } else {
      url += '%';
      url += kDigits[byte >> 4];
      url += kDigits[byte & 15];
    }
  }
  return url;
}

ShareResult MakeShareLink(const ShareRequest& request) {
  ShareResult result;
  std::string url = request.url;
  std::string pagePath;
  if (request.page) {
    pagePath = *request.page;
  } else if (std::optional<std::string> local = FileUrlPath(url)) {
    pagePath = *local;
  } else if (!HasScheme(url)) {
    // A path: the link is the file's own address.
    pagePath = platform::AbsolutePath(url);
    url = FileUrlOf(pagePath);
  } else {
    result.error = url.substr(0, url.find('#')) +
                   " names no file on this computer; give the locked page it serves with --page FILE";
    return result;
  }
  // Any fragment the address already had is dropped, so the one added below is the only one.
  url = url.substr(0, url.find('#'));

  std::optional<std::string> page = platform::ReadWholeFile(pagePath);
  if (!page) {
    result.error = "cannot read " + pagePath;
    return result;
  }
  const std::optional<PageFormat> format = ProtectedPageFormat(*page);
  std::optional<strong::StrongTable> table;
  if (format == PageFormat::kStrong) table = strong::FindStrongTable(*page);
  // Without a strong table, the error tells a page of the compatible format apart from a file that
  // is not a protected page at all.
  if (!table) {
    result.error = format ? pagePath + " is in the compatible format; share links need strong pages"
                          : pagePath + " is not a protected page";
    return result;
  }
  if (!strong::IterationsAllowed(table->iterations)) {
    result.error = pagePath + " has been changed since it was locked: it asks for fewer key derivation "
                   "iterations than any lock writes";
    return result;
  }
  if (request.linkKey) {
    if (table->version < 2) {
      result.error = pagePath + " was locked before share links of their own existed; lock it again listing "
                     "the share link " + request.linkName;
    } else if (!strong::OpenWithLink(*table, *request.linkKey)) {
      result.error = "the share link " + request.linkName + " does not open " + pagePath +
                     ": its pages were locked without it (or with another links file) since";
    } else {
      result.ok = true;
      result.link = url + "#" + strong::LinkFragment(*request.linkKey);
    }
    return result;
  }
  std::optional<strong::StrongLogin> login = strong::LogIn(*table, request.userId, request.password);
  if (!login) {
    result.error = "the user ID or password does not open " + pagePath;
    return result;
  }
  result.ok = true;
  result.link = url + "#" + strong::ShareFragment(login->userTag, login->derivedKey);
  return result;
}

}  // namespace quorvel

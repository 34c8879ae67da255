/*
 * Finds the addresses an HTML page or CSS style sheet names, resolves them to absolute paths, and
 * builds the "%assets" text that carries a page's protected assets inside it. FindPageReferences
 * and FindStyleReferences are light linear scanners, not full parsers. ResolveReference turns each
 * address into a path against the folder of the page or style sheet. PageEmbedder::Embed keeps
 * only paths in the site's asset set, encrypts the shown ones with Encode while the per-page
 * budget measured by EmbeddedGrowth lasts, and lists the rest as links. The manifest and every
 * copy are base64 of encrypted files, joined by commas.
 */
#include "engine/asset_embedding.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/asset_format.h"
#include "engine/base64_codecs.h"
#include "platform/file_system.h"

namespace quorvel::asset {
namespace {

// The whitespace that HTML and CSS separate tokens with; vertical tab is not among them.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Casts through unsigned char so that bytes above 0x7F never reach std::tolower as negative
// values.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A lower-cased copy, used for element and attribute names and for the case-insensitive matches of
// rel, url( and @import.
std::string Lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

// Where `needle` (lower case) starts in `text` at or after `from`, in any
// letter case.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  // Only `text` is lowered, so `needle` must already be lower case, as "</script" and "</style"
  // are. Returns npos when the needle no longer fits in what is left.
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < needle.size() && Lower(text[at + k]) == needle[k]) ++k;
    if (k == needle.size()) return at;
  }
  return std::string_view::npos;
}

// Attribute values as a browser reads them, for the character references
// an address may hold.
std::string ReadCharacterReferences(std::string_view value) {
  // Only these references are read; any other, such as "&nbsp;" or "&#x26;", is kept as written.
  // Example: "a.png?x=1&amp;y=2" becomes "a.png?x=1&y=2".
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}, {"&#38;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  out.reserve(value.size());
  for (std::size_t at = 0; at < value.size();) {
    bool replaced = false;
    if (value[at] == '&') {
      for (const auto& [name, c] : kNamed) {
        if (value.substr(at, name.size()) == name) {
          out += c;
          at += name.size();
          replaced = true;
          break;
        }
      }
    }
    // A '&' that starts none of the listed references is copied like any other byte.
    if (!replaced) out += value[at++];
  }
  return out;
}

// Returns a view into `text`, so the result must not outlive the string it views.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The addresses of a srcset attribute: candidates separated by commas,
// each an address and an optional width or density.
void AddSrcset(std::string_view value, std::vector<Reference>& out) {
  // Example: "a.png 1x, b.png 2x" gives a.png and then b.png, because after each address the
  // descriptor up to the next comma is skipped. In "a.png, b.png" the address itself ends with the
  // comma, so nothing is skipped before b.png.
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && (IsSpace(value[at]) || value[at] == ',')) ++at;
    const std::size_t start = at;
    while (at < value.size() && !IsSpace(value[at])) ++at;
    std::string_view url = value.substr(start, at - start);
    const bool lastOfCandidate = !url.empty() && url.back() == ',';
    while (!url.empty() && url.back() == ',') url.remove_suffix(1);
    // Every srcset candidate is an image the page shows.
    if (!url.empty()) out.push_back({std::string(url), true});
    if (!lastOfCandidate) {
      while (at < value.size() && value[at] != ',') ++at;
    }
  }
}

// True when `word` (lower case) is one of the whitespace-separated tokens of `rel`, in any letter
// case. "Stylesheet alternate" has "stylesheet"; "stylesheets" does not.
bool RelHas(std::string_view rel, std::string_view word) {
  const std::string lowered = Lowered(rel);
  std::size_t at = 0;
  while (at < lowered.size()) {
    while (at < lowered.size() && IsSpace(lowered[at])) ++at;
    const std::size_t start = at;
    while (at < lowered.size() && !IsSpace(lowered[at])) ++at;
    if (std::string_view(lowered).substr(start, at - start) == word) return true;
  }
  return false;
}

// Every address inside CSS counts as shown, whether it comes from a style attribute or from a
// <style> element.
void AddStyle(std::string_view css, std::vector<Reference>& out) {
  for (std::string& url : FindStyleReferences(css)) out.push_back({std::move(url), true});
}

// -1 marks a character that is not a hex digit, so PercentDecoded keeps the '%' as written.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Example: "my%20photo.png" becomes "my photo.png", and "100%zz" stays as it is. A decoded "%2F"
// or "%00" puts '/' or NUL inside one name, which ResolveReference then refuses.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size()) {
      const int high = HexValue(text[at + 1]);
      const int low = HexValue(text[at + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        at += 2;
        continue;
      }
    }
    out += text[at];
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

// Scans from each '<'. A comment is jumped over whole, and an unterminated comment ends the scan,
// so nothing after it is read.
std::vector<Reference> FindPageReferences(std::string_view html) {
  std::vector<Reference> out;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.substr(at, 4) == "<!--") {
      const std::size_t end = html.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    std::size_t k = at + 1;
    const std::size_t nameStart = k;
    while (k < html.size() && (std::isalnum(static_cast<unsigned char>(html[k])) || html[k] == '-' || html[k] == ':'))
      ++k;
    // A '<' not followed by a name character, such as a closing tag "</p>" or a lone "<" in text,
    // yields nothing, and the scan resumes just after it.
    if (k == nameStart) {
      at = k;
      continue;
    }
    const std::string element = Lowered(html.substr(nameStart, k - nameStart));
    struct Attribute {
      std::string name;
      std::string value;
    };
    std::vector<Attribute> attributes;
    // Attributes run until '>'. A '>' inside a quoted value does not end the tag, because the
    // quoted value is consumed whole.
    while (k < html.size() && html[k] != '>') {
      if (IsSpace(html[k]) || html[k] == '/') {
        ++k;
        continue;
      }
      const std::size_t attributeStart = k;
      while (k < html.size() && !IsSpace(html[k]) && html[k] != '=' && html[k] != '>' && html[k] != '/') ++k;
      if (k == attributeStart) {
        ++k;  // a stray quote or '='
        continue;
      }
      Attribute attribute{Lowered(html.substr(attributeStart, k - attributeStart)), {}};
      std::size_t look = k;
      while (look < html.size() && IsSpace(html[look])) ++look;
      // An attribute without '=' keeps an empty value. `look` only peeks past spaces, so when
      // there is no '=' the next attribute's name is not consumed.
      if (look < html.size() && html[look] == '=') {
        k = look + 1;
        while (k < html.size() && IsSpace(html[k])) ++k;
        // A quoted value runs to the matching quote; an unclosed quote takes the rest of the
        // document.
        if (k < html.size() && (html[k] == '"' || html[k] == '\'')) {
          const char quote = html[k];
          const std::size_t end = html.find(quote, k + 1);
          const std::size_t stop = end == std::string_view::npos ? html.size() : end;
          attribute.value = ReadCharacterReferences(html.substr(k + 1, stop - k - 1));
          k = end == std::string_view::npos ? html.size() : end + 1;
        } else {
          const std::size_t valueStart = k;
          while (k < html.size() && !IsSpace(html[k]) && html[k] != '>') ++k;
          attribute.value = ReadCharacterReferences(html.substr(valueStart, k - valueStart));
        }
      }
      attributes.push_back(std::move(attribute));
    }
    // Steps past '>'. At the end of input `at` stays at size, which ends the outer loop.
    at = k < html.size() ? k + 1 : k;

    // The last rel attribute wins. It is read before the loop below because rel may come after
    // href in the tag.
    std::string_view rel;
    for (const Attribute& attribute : attributes)
      if (attribute.name == "rel") rel = attribute.value;
    for (const Attribute& attribute : attributes) {
      const std::string& name = attribute.name;
      const std::string_view value = Trimmed(attribute.value);
      if (name == "src" || name == "poster" || (name == "data" && element == "object")) {
        if (!value.empty()) out.push_back({std::string(value), true});
      } else if (name == "srcset") {
        AddSrcset(value, out);
      } else if (name == "href" && element != "base") {
        const bool shown = element == "link" && (RelHas(rel, "stylesheet") || RelHas(rel, "icon"));
        if (!value.empty()) out.push_back({std::string(value), shown});
      } else if (name == "style") {
        // The untrimmed value goes in, because FindStyleReferences trims each address itself.
        AddStyle(attribute.value, out);
      }
    }

    // The text of <script> and <style> is not HTML. It is skipped up to the closing tag (in any
    // case), so a "<img" inside script text yields nothing. Only style text is read, as CSS.
    // Without a closing tag, the rest of the document is taken.
    if (element == "script" || element == "style") {
      const std::string closing = "</" + element;
      const std::size_t end = FindNoCase(html, closing, at);
      const std::size_t stop = end == std::string_view::npos ? html.size() : end;
      if (element == "style") AddStyle(html.substr(at, stop - at), out);
      at = stop;
    }
  }
  return out;
}

// Comments are skipped, and an unclosed comment ends the scan. url( is matched in any case, but
// only at the start of a word, so "myurl(" is not taken. @import is read here only in its quoted
// form.
std::vector<std::string> FindStyleReferences(std::string_view css) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < css.size()) {
    if (css.substr(at, 2) == "/*") {
      const std::size_t end = css.find("*/", at + 2);
      if (end == std::string_view::npos) break;
      at = end + 2;
      continue;
    }
    if ((css[at] == 'u' || css[at] == 'U') && at + 4 <= css.size() && Lowered(css.substr(at, 4)) == "url(" &&
        (at == 0 || !(std::isalnum(static_cast<unsigned char>(css[at - 1])) || css[at - 1] == '-'))) {
      std::size_t k = at + 4;
      while (k < css.size() && IsSpace(css[k])) ++k;
      std::string url;
      if (k < css.size() && (css[k] == '"' || css[k] == '\'')) {
        const char quote = css[k];
        const std::size_t end = css.find(quote, k + 1);
        // An unclosed quote or parenthesis ends the whole scan; addresses found before it are
        // still returned.
        if (end == std::string_view::npos) break;
        url = css.substr(k + 1, end - k - 1);
        k = end + 1;
      } else {
        const std::size_t end = css.find(')', k);
        if (end == std::string_view::npos) break;
        url = Trimmed(css.substr(k, end - k));
        // `k` stays on ')', which the next pass steps over with ++at.
        k = end;
      }
      if (!Trimmed(url).empty()) out.push_back(std::string(Trimmed(url)));
      at = k;
      continue;
    }
    if (css[at] == '@' && Lowered(css.substr(at, 7)) == "@import") {
      std::size_t k = at + 7;
      while (k < css.size() && IsSpace(css[k])) ++k;
      if (k < css.size() && (css[k] == '"' || css[k] == '\'')) {
        const char quote = css[k];
        const std::size_t end = css.find(quote, k + 1);
        if (end == std::string_view::npos) break;
        const std::string_view url = Trimmed(css.substr(k + 1, end - k - 1));
        if (!url.empty()) out.push_back(std::string(url));
        at = end + 1;
        continue;
      }
      // For `@import url(...)` the scan resumes at the url, where the branch above reads it.
      at = k;  // the url(...) form is read above
      continue;
    }
    ++at;
  }
  return out;
}

// Example: folder "/site/blog/" and url " ../img/a%20b.png?v=2#top " give "/site/img/a b.png".
std::optional<std::string> ResolveReference(std::string_view folder, std::string_view url) {
  url = Trimmed(url);
  url = url.substr(0, std::min(url.find('#'), url.find('?')));
  // A leading '/' or '\' points at a server root or another origin, which a file on disk cannot
  // stand for.
  if (url.empty() || url.front() == '/' || url.front() == '\\') return std::nullopt;
  // A scheme: letters, digits, '+', '-' or '.' after a letter, then ':'.
  if (std::isalpha(static_cast<unsigned char>(url.front()))) {
    // A scheme such as "https:" or "data:" marks an address outside the site. Any letter-led run
    // of these characters followed by ':' counts as one, "a:b" included.
    std::size_t k = 1;
    while (k < url.size() && (std::isalnum(static_cast<unsigned char>(url[k])) || url[k] == '+' || url[k] == '-' ||
                              url[k] == '.'))
      ++k;
    if (k < url.size() && url[k] == ':') return std::nullopt;
  }
  std::vector<std::string> names;
  // Splits on '/' and applies each name to the stack. ".." pops, but never above the root; "." and
  // empty names are dropped. A "..", "." or empty name at the very end of the url pushes an empty
  // name, which marks the result as a folder.
  auto add = [&names](std::string_view path, bool last) {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      const std::string name = PercentDecoded(path.substr(start, end - start));
      const bool final = last && end == path.size();
      if (name == "..") {
        if (!names.empty()) names.pop_back();
        if (final) names.emplace_back();
      } else if (name == "." || (name.empty() && !final)) {
        if (final) names.emplace_back();
      } else {
        names.push_back(name);
      }
      start = end + 1;
    }
  };
  // The folder's trailing '/' is cut so it leaves no empty final name.
  add(folder.substr(0, folder.empty() || folder.back() != '/' ? folder.size() : folder.size() - 1), false);
  add(url, true);
  // Example: "img/" or "img/.." ends on an empty name and so names a folder.
  if (names.empty() || names.back().empty()) return std::nullopt;  // a folder, not a file
  std::string path;
  for (const std::string& name : names) {
    // A decoded '/' or NUL inside one name would change the path or cut it short, so such an
    // address names nothing.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return std::nullopt;
    path += '/';
    path += name;
  }
  return path;
}

// Example: folder "/a/b/" and path "/a/c/d.png" share "/a/", so one "../" stands for b, giving
// "../c/d.png". Only whole folders count as shared, because `common` moves only at a '/'.
std::string RelativePath(std::string_view folder, std::string_view path) {
  // The longest common run of whole folders.
  std::size_t common = 0;
  for (std::size_t k = 0; k < folder.size() && k < path.size() && folder[k] == path[k]; ++k)
    if (folder[k] == '/') common = k + 1;
  std::string out;
  for (std::size_t k = common; k < folder.size(); ++k)
    if (folder[k] == '/') out += "../";
  out += path.substr(common);
  return out;
}

// Builds the header Encode would write, to learn its size: magic, version byte, media type length
// byte, media type, asset id, 4-byte chunk size, 8-byte content length and nonce. EncryptedSize
// adds the content and the tags. Base64 turns every 3 bytes (rounded up) into 4 characters, and
// the 1 is the comma before the copy.
std::uint64_t EmbeddedGrowth(std::string_view mediaType, std::uint64_t contentLength) {
  Header header;
  header.mediaType = std::string(mediaType.substr(0, kMaxMediaTypeLength));
  header.contentLength = contentLength;
  header.size = kMagic.size() + 1 + 1 + header.mediaType.size() + kAssetIdBytes + 4 + 8 + kNonceBytes;
  return (EncryptedSize(header) + 2) / 3 * 4 + 1;
}

// Paths are made absolute once, so they compare with the absolute paths ResolveReference returns.
PageEmbedder::PageEmbedder(const AssetSite& site) : site_(site) {
  for (const std::string& path : site.assets) assets_.insert(platform::AbsolutePath(path));
}

// An asset enters `found` once, however many times it is named. A later shown reference marks an
// earlier link-only entry as shown.
EmbeddedAssets PageEmbedder::Embed(platform::FileEnv& env, const std::string& pagePath, std::string_view html) const {
  EmbeddedAssets result;
  const std::string pageFolder = platform::FolderOf(platform::AbsolutePath(pagePath));
  // Without a folder the page's references cannot be resolved, so the page carries nothing.
  if (pageFolder.empty()) return result;

  // Protected assets in the order found; style sheets add theirs at the end.
  struct Found {
    std::string path;
    bool shown = false;
  };
  std::vector<Found> found;
  std::set<std::string> seen;
  auto take = [&](std::string_view folder, std::string_view url, bool shown) {
    const std::optional<std::string> path = ResolveReference(folder, url);
    if (!path || !assets_.contains(*path)) return;
    if (seen.insert(*path).second) {
      found.push_back({*path, shown});
    } else if (shown) {
      for (Found& earlier : found)
        if (earlier.path == *path) earlier.shown = true;
    }
  };
  for (const Reference& reference : FindPageReferences(html)) take(pageFolder, reference.url, reference.shown);

  std::vector<std::string> embedded;
  std::vector<std::string> copies;
  std::vector<std::string> links;
  std::uint64_t used = 0;
  // Indexed rather than range-for because `take` appends a style sheet's assets to `found` during
  // the loop. `path` is copied for the same reason: a push_back may move the vector.
  for (std::size_t k = 0; k < found.size(); ++k) {
    const std::string path = found[k].path;
    auto leaveAsLink = [&] { links.push_back(RelativePath(pageFolder, path)); };
    // Assets the page only links to, and every asset when the budget is zero, are listed as links
    // without counting in leftOut.
    if (!found[k].shown || site_.embedBudget == 0) {
      leaveAsLink();
      continue;
    }
    std::unique_ptr<platform::ReadableFile> file;
    platform::FileStatus status;
    if (!env.OpenForReading(path, &file).ok() || !file->Stat(&status).ok()) {
      leaveAsLink();
      continue;
    }
    const std::string mediaType(MediaTypeFor(path));
    const std::uint64_t growth = EmbeddedGrowth(mediaType, status.size);
    // Example: with a budget of 1000 and 900 used, an asset that would add 200 is left out and
    // counted, while a smaller later one may still fit. The size cap also keeps the content within
    // the length Encoder records.
    if (status.size > kMaxContentLength || used + growth > site_.embedBudget) {
      ++result.leftOut;
      leaveAsLink();
      continue;
    }
    std::string content;
    if (!platform::ReadFront(*file, static_cast<std::size_t>(status.size), content).ok() ||
        content.size() != status.size || IsProtectedAsset(std::string_view(content).substr(0, kMaxHeaderBytes))) {
      leaveAsLink();
      continue;
    }
    used += growth;
    // An embedded style sheet's own references resolve against its folder, not the page's. They
    // are appended to `found`, so this loop reaches them.
    if (mediaType == "text/css") {
      const std::string cssFolder = platform::FolderOf(path);
      for (const std::string& url : FindStyleReferences(content)) take(cssFolder, url, true);
    }
    copies.push_back(Base64(Encode(site_.siteKey, mediaType, content)));
    embedded.push_back(RelativePath(pageFolder, path));
  }
  // A page whose references name no protected asset gets empty text.
  if (embedded.empty() && links.empty()) return result;

  // The manifest lists embedded paths in the order of the copies appended after it, so a reader
  // pairs the n-th name with the n-th copy.
  std::string manifest = "{\"embedded\":[";
  for (std::size_t k = 0; k < embedded.size(); ++k) manifest += (k ? "," : "") + JsonString(embedded[k]);
  manifest += "],\"links\":[";
  for (std::size_t k = 0; k < links.size(); ++k) manifest += (k ? "," : "") + JsonString(links[k]);
  manifest += "]}";
  result.text = Base64(Encode(site_.siteKey, "application/json", manifest));
  for (const std::string& copy : copies) {
    result.text += ',';
    result.text += copy;
  }
  result.embedded = embedded.size();
  return result;
}

}  // namespace quorvel::asset

// Copies of a page's own assets embedded in the page, for opening it from
// disk: a page opened as a file gets no service worker, and browsers do not
// let it read the files beside it, so the images, style sheets, scripts and
// fonts it shows travel inside it instead, encrypted.
//
// What a strong page of a run with assets carries at "%assets" (nothing
// when it refers to no protected asset of the site):
//   base64(manifest) then, for each embedded asset, "," base64(asset)
// each one a whole file of the asset format (asset_format.h) under the
// site key, with an asset id and nonce of its own. The manifest's content
// is UTF-8 JSON, media type application/json:
//   {"embedded":["img/a.png","css/site.css",...],"links":["files/b.pdf",...]}
// naming, relative to the page's folder, the embedded assets in the order
// of the copies that follow, then the protected assets the page or its
// embedded style sheets refer to that are not embedded (downloads, and
// what did not fit), which open only over http(s). So nothing of the
// site's file names or contents is readable before a login.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset_selection.h"
#include "platform/file_env.h"

namespace quorvel::asset {

// An address a page or style sheet names.
struct Reference {
  std::string url;  // as written, with "&amp;" and the like read
  // The page shows it itself (an image, style sheet, script, font, icon,
  // media); otherwise a link the visitor follows.
  bool shown = false;

  bool operator==(const Reference&) const = default;
};

// The addresses of a page in the order they appear: src, srcset, poster
// and data attributes of any element, href of <link rel=stylesheet|icon>
// (shown) and of other elements (links), url() in style attributes and
// <style> elements. Comments and the text of inline scripts are skipped.
std::vector<Reference> FindPageReferences(std::string_view html);

// The addresses a style sheet names: url(...) and @import "...".
std::vector<std::string> FindStyleReferences(std::string_view css);

// The absolute path `url` names when resolved against the absolute folder
// `folder` (ending in '/'), its query and fragment dropped and its
// percent escapes decoded; nothing for an address with a scheme, one that
// starts with '/' (another origin, or the root of a server), or one that
// names no file.
std::optional<std::string> ResolveReference(std::string_view folder, std::string_view url);

// `path` relative to the absolute folder `folder` (ending in '/'), with
// "../" for each folder up; both absolute.
std::string RelativePath(std::string_view folder, std::string_view path);

// The base64 length of an embedded copy of `contentLength` bytes, with its
// separator: what embedding it adds to a page.
std::uint64_t EmbeddedGrowth(std::string_view mediaType, std::uint64_t contentLength);

struct EmbeddedAssets {
  std::string text;            // for "%assets"
  std::size_t embedded = 0;    // assets embedded
  std::size_t leftOut = 0;     // assets the page shows that did not fit the budget
};

// Embeds a site's assets in its pages.
class PageEmbedder {
 public:
  // `site` must outlive the embedder.
  explicit PageEmbedder(const AssetSite& site);

  // What the page at `pagePath` with the (plain) text `html` carries: the
  // protected assets it shows, in the order found, while the site's budget
  // per page lasts (each counted once, with EmbeddedGrowth), then the
  // assets its embedded style sheets name. An asset that cannot be read,
  // or is encrypted already, is not embedded and is listed as a link.
  EmbeddedAssets Embed(platform::FileEnv& env, const std::string& pagePath, std::string_view html) const;

 private:
  const AssetSite& site_;
  std::set<std::string> assets_;  // absolute paths
};

}  // namespace quorvel::asset

// The Content-Security-Policy a site can serve a lock run's pages with: the
// hashes of the inline scripts a page runs and of its inline styles, and a
// ready header line that allows them. The built-in templates keep all that
// differs from page to page in data blocks, so one hash of each serves
// every page of a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/page_template.h"

namespace quorvel {

struct ContentPolicy {
  // CSP sources, "'sha256-<base64>'", in page order.
  std::vector<std::string> scriptHashes;
  std::vector<std::string> styleHashes;
  // True when a script the page runs, or a style, holds the credential
  // table or the payload: then its hash differs from page to page, and no
  // one policy serves the pages.
  bool variesByPage = false;

  // "Content-Security-Policy: default-src 'self'; script-src 'self' ...".
  std::string HeaderLine() const;
};

// The policy of the pages written from `pieces` (a cut template with the
// run's values filled in).
ContentPolicy ContentPolicyOf(const std::vector<PagePiece>& pieces);

// The same for one page's whole text.
ContentPolicy ContentPolicyOfPage(std::string_view pageText);

}  // namespace quorvel

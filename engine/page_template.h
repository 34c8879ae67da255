// A page template cut into the pieces every page of a lock run is written
// from: text with the run-wide placeholders ("%bcookie", "%bredirect",
// "%URL") already filled, and the places of the per-file values (the
// credential table at "%users", the payload at "%res", the embedded copies
// of a page's assets at "%assets").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/project_data.h"

namespace quorvel {

struct PagePiece {
  enum class Kind { kText, kCredentialTable, kPayload, kEmbeddedAssets };
  Kind kind = Kind::kText;
  std::string text;  // for kText

  bool operator==(const PagePiece&) const = default;
};

// Each placeholder of the template is replaced where the template has it;
// the values put in are never searched again, so a "%res" inside the
// redirect address stays as the user typed it. "%bredirect" is "true" and
// "%URL" the address only when `redirect` is on with an address; otherwise
// "%URL" stays in the page unchanged. "%bstrong" becomes "true" on strong
// pages and stays as it is on pages of the compatible format.
std::vector<PagePiece> CutPageTemplate(std::string_view templateText, const LockOptions& options);

bool HasPiece(const std::vector<PagePiece>& pieces, PagePiece::Kind kind);

}  // namespace quorvel

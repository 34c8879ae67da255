/*
 * Runs a file's pieces through a chain of transforms, each appending its output for one piece
 * before the next transform reads it.
 */
#include "engine/content_transforms.h"

#include <algorithm>

#include "engine/text_page.h"

namespace quorvel {

void TextDecodeTransform::Transform(std::string_view piece, bool last, std::string& out) {
  // The mark may be split across pieces: a 3-byte mark with a first piece of 2 bytes skips 2 now
  // and 1 from the next piece.
  const std::size_t skipped = std::min(skipBytes_, piece.size());
  piece.remove_prefix(skipped);
  skipBytes_ -= skipped;
  decoder_.Decode(piece, out);
  if (last) decoder_.Finish(out);
}

void TextPageTransform::Transform(std::string_view piece, bool last, std::string& out) {
  if (!started_) {
    AppendTextPageStart(title_, out);
    started_ = true;
  }
  AppendEscapedText(piece, out);
  if (last) AppendTextPageEnd(out);
}

std::string_view RunTransforms(const std::vector<std::unique_ptr<ContentTransform>>& chain, std::string_view piece,
                               bool last, std::string& out, std::string& spare) {
  if (chain.empty()) return piece;
  std::string* result = &out;
  std::string* other = &spare;
  // Transforms append, so each result buffer is cleared first, while piece points into the other
  // buffer, which holds the previous result.
  for (const auto& transform : chain) {
    result->clear();
    transform->Transform(piece, last, *result);
    piece = *result;
    std::swap(result, other);
  }
  // The last result is in *other after the final swap.
  if (other != &out) out.swap(*other);
  return out;
}

}  // namespace quorvel

// Transforms a lock run applies to a file's bytes before encryption, each
// working front to back on pieces of the file so that no file is ever held
// whole: a text file decoded to UTF-8 and wrapped as a page, and a page
// rewritten as ASCII for the "double bytes" option. A run chains them in
// that order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page_charset.h"
#include "engine/text_charset.h"

namespace quorvel {

class ContentTransform {
 public:
  virtual ~ContentTransform() = default;
  // Appends the result for `piece` to `out`; `last` marks the final piece
  // (which may be empty).
  virtual void Transform(std::string_view piece, bool last, std::string& out) = 0;
};

// A text file's bytes in its own encoding as UTF-8, its byte order mark
// (of `skipBytes`) left out: DecodeToUtf8, piece by piece.
class TextDecodeTransform : public ContentTransform {
 public:
  TextDecodeTransform(const std::string& iconvName, std::size_t skipBytes)
      : decoder_(iconvName), skipBytes_(skipBytes) {}
  void Transform(std::string_view piece, bool last, std::string& out) override;

 private:
  CharsetDecoder decoder_;
  std::size_t skipBytes_;
};

// WrapTextAsPage, piece by piece.
class TextPageTransform : public ContentTransform {
 public:
  explicit TextPageTransform(std::string title) : title_(std::move(title)) {}
  void Transform(std::string_view piece, bool last, std::string& out) override;

 private:
  std::string title_;
  bool started_ = false;
};

// A page in `charset` rewritten as ASCII (PageToCharRefs), piece by piece.
class PageCharRefTransform : public ContentTransform {
 public:
  explicit PageCharRefTransform(const PageCharset& charset) : writer_(charset) {}
  void Transform(std::string_view piece, bool last, std::string& out) override {
    writer_.Write(piece, out);
    if (last) writer_.Finish(out);
  }

 private:
  PageCharRefWriter writer_;
};

// Runs `piece` through `chain` in order; the result is in `out` (which is
// `piece` itself when the chain is empty). `spare` is working space.
std::string_view RunTransforms(const std::vector<std::unique_ptr<ContentTransform>>& chain, std::string_view piece,
                               bool last, std::string& out, std::string& spare);

}  // namespace quorvel

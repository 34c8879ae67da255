// The charset an HTML page is written in, and the page rewritten as pure
// ASCII for the "double byte" option: every character from U+0080 up as a
// character reference, or, inside <script> and <style> where references are
// not read, as the language's own escape. The result reads the same in any
// charset the page may declare.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/text_charset.h"

namespace quorvel {

// The charset label a page declares with <meta charset> or <meta
// http-equiv="Content-Type" content="...; charset=..."> anywhere in its head
// (before <body>), outside comments, scripts and styles; "" when none.
// `head` is the start of the page; it may hold more than the head.
std::string DeclaredCharsetLabel(std::string_view head);

struct PageCharset {
  std::string iconvName;       // what to decode the page with
  std::size_t skipBytes = 0;   // a byte order mark to leave out
};

// How far into a page FindPageCharset needs to look: its head, at most.
inline constexpr std::size_t kPageCharsetSample = 1 << 20;

// The charset to read a page in, as a browser would: its byte order mark;
// else the label it declares (a declared UTF-16 means UTF-8, as a page cannot
// declare that from inside itself; an unknown label counts as none); else
// UTF-8 when the sample is valid UTF-8; else the detector's guess; else
// windows-1252. `sample` is the page's start (kPageCharsetSample bytes, or
// the whole page when shorter).
PageCharset FindPageCharset(std::string_view sample, bool sampleIsWholePage);

// Rewrites a page, chunk by chunk, as ASCII: characters from U+0080 up become
// "&#N;" in markup, "\uXXXX" (surrogate pairs above U+FFFF) inside <script>
// and "\XXXXXX " (six hex digits and a space) inside <style>. ASCII bytes
// pass unchanged; a byte order mark is dropped.
class PageCharRefWriter {
 public:
  explicit PageCharRefWriter(const PageCharset& charset);

  void Write(std::string_view chunk, std::string& out);
  void Finish(std::string& out);

 private:
  enum class Context { kMarkup, kComment, kScriptTag, kStyleTag, kScript, kStyle };

  void Emit(std::string_view utf8, std::string& out);
  void NoteAscii(char c);
  void EmitCodePoint(char32_t code, std::string& out);

  CharsetDecoder decoder_;
  std::size_t bytesToSkip_;
  std::string decoded_;
  Context context_ = Context::kMarkup;
  std::string recent_;     // the last ASCII characters, lower case, to spot tags
  char quote_ = 0;         // inside a quoted attribute of a script/style start tag
  bool expectDelimiter_ = false;  // a tag name just matched; the next character decides
  Context pendingContext_ = Context::kMarkup;
};

// The whole page at once: FindPageCharset, then PageCharRefWriter.
std::string PageToCharRefs(std::string_view page);

}  // namespace quorvel

/*
 * Picks the charset a page is read in and rewrites the page as pure ASCII. FindPageCharset tries a
 * byte order mark, then a <meta> label that DeclaredCharsetLabel finds in a head with its
 * comments, scripts and styles blanked, then UTF-8 validity, then a guess. PageCharRefWriter
 * decodes each chunk to UTF-8 and copies ASCII through, while NoteAscii tracks whether the text is
 * markup, a comment, a script or style start tag, or a script or style body. EmitCodePoint escapes
 * every other character by that context. The context lives in the writer across Write calls, so
 * chunks must come in page order, and Finish must follow the last.
 */
#include "engine/page_charset.h"

#include <algorithm>
#include <cstdio>

#include "platform/ascii_text.h"

namespace quorvel {
namespace {

using platform::AsciiLower;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string LowerCopy(std::string_view text) { return AsciiLower(text); }

// The head as a browser's declaration search sees it: the text before
// <body>, with comments and the content of scripts and styles blanked out.
std::string SearchableHead(std::string_view head) {
  std::string text = LowerCopy(head);
  // Only a whole tag name counts: "<bodyx" is passed over, while "<body" at the very end of the
  // text is taken as a tag, because a missing next character reads as '>'.
  for (std::size_t at = 0; (at = text.find("<body", at)) != std::string::npos; at += 5) {
    const char next = at + 5 < text.size() ? text[at + 5] : '>';
    if (IsSpace(next) || next == '>' || next == '/') {
      text.resize(at);
      break;
    }
  }
  // Blanking writes spaces over the text without changing its length, so offsets stay the same. An
  // unclosed comment, script or style blanks everything to the end.
  auto blank = [&](const std::string& open, const std::string& close) {
    for (std::size_t at = 0; (at = text.find(open, at)) != std::string::npos;) {
      std::size_t end = text.find(close, at + open.size());
      end = end == std::string::npos ? text.size() : end + close.size();
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
      at = end;
    }
  };
  // Comments go first, so a "<script" inside a comment cannot blank the text that follows the
  // comment.
  blank("<!--", "-->");
  blank("<script", "</script");
  blank("<style", "</style");
  return text;
}

// The value of attribute `name` in a tag's attribute text, or "" (a missing
// attribute and an empty one are alike here).
std::string AttributeValue(std::string_view attributes, std::string_view name) {
  std::size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && (IsSpace(attributes[i]) || attributes[i] == '/')) ++i;
    std::size_t nameStart = i;
    while (i < attributes.size() && !IsSpace(attributes[i]) && attributes[i] != '=' && attributes[i] != '/') ++i;
    std::string_view found = attributes.substr(nameStart, i - nameStart);
    while (i < attributes.size() && IsSpace(attributes[i])) ++i;
    std::string value;
    // A name with no '=' after it has an empty value. For `charset = "utf-8"` the name is
    // "charset" and the value is "utf-8". An unclosed quote takes the rest of the text.
    if (i < attributes.size() && attributes[i] == '=') {
      ++i;
      while (i < attributes.size() && IsSpace(attributes[i])) ++i;
      if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
        const char quote = attributes[i++];
        std::size_t end = attributes.find(quote, i);
        if (end == std::string_view::npos) end = attributes.size();
        value = attributes.substr(i, end - i);
        // This can step one past the end; the loop test stops there.
        i = end + 1;
      } else {
        std::size_t valueStart = i;
        while (i < attributes.size() && !IsSpace(attributes[i])) ++i;
        value = attributes.substr(valueStart, i - valueStart);
      }
    }
    if (found == name) return value;
    // An empty name, seen when the scan stands at '=', never matches; the extra step keeps the
    // scan moving.
    if (found.empty()) ++i;
  }
  return "";
}

// Reads only the first "charset" in the value, which the head has already lowered: "text/html;
// charset=utf-8" gives "utf-8". A "charset" not followed by '=' gives "", and no later one is
// looked for.
std::string CharsetInContentType(std::string_view content) {
  std::size_t at = content.find("charset");
  if (at == std::string_view::npos) return "";
  at += 7;
  while (at < content.size() && IsSpace(content[at])) ++at;
  if (at >= content.size() || content[at] != '=') return "";
  ++at;
  while (at < content.size() && IsSpace(content[at])) ++at;
  if (at < content.size() && (content[at] == '"' || content[at] == '\'')) ++at;
  std::size_t end = at;
  while (end < content.size() && !IsSpace(content[end]) && content[end] != ';' && content[end] != '"' &&
         content[end] != '\'')
    ++end;
  return std::string(content.substr(at, end - at));
}

void AppendHex(std::string& out, unsigned value, int digits) {
  char buffer[16];
  // "%0*X" pads to `digits` uppercase hex digits, so (0xE9, 4) gives "00E9"; wider values are not
  // cut.
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  out += buffer;
}

}  // namespace

std::string DeclaredCharsetLabel(std::string_view head) {
  const std::string text = SearchableHead(head);
  for (std::size_t at = 0; (at = text.find("<meta", at)) != std::string::npos;) {
    at += 5;
    // "<metadata", or "<meta" at the very end, is skipped; the search goes on past those five
    // characters.
    if (at >= text.size() || !(IsSpace(text[at]) || text[at] == '/')) continue;
    std::size_t end = text.find('>', at);
    if (end == std::string::npos) end = text.size();
    std::string_view attributes(text.data() + at, end - at);
    // In one tag, a charset attribute wins over http-equiv. The first <meta> that yields a
    // non-blank label decides the result.
    std::string label = AttributeValue(attributes, "charset");
    if (label.empty() && AttributeValue(attributes, "http-equiv") == "content-type")
      label = CharsetInContentType(AttributeValue(attributes, "content"));
    while (!label.empty() && IsSpace(label.back())) label.pop_back();
    while (!label.empty() && IsSpace(label.front())) label.erase(0, 1);
    if (!label.empty()) return label;
    at = end;
  }
  return "";
}

PageCharset FindPageCharset(std::string_view sample, bool sampleIsWholePage) {
  if (ByteOrderMark mark = FindByteOrderMark(sample); mark.length > 0) return {mark.charset, mark.length};
  std::string declared = IconvNameForLabel(DeclaredCharsetLabel(sample));
  if (declared == "UTF-16LE" || declared == "UTF-16BE") declared = "UTF-8";
  if (!declared.empty() && IsKnownCharset(declared)) return {declared, 0};
  // The second argument says whether the sample stops short of the page's end.
  if (IsValidUtf8(sample, !sampleIsWholePage)) return {"UTF-8", 0};
  std::string guess = GuessCharset(sample);
  // A guess of UTF-8 would contradict the failed check above, so that case falls through to
  // windows-1252.
  if (!guess.empty() && guess != "UTF-8" && IsKnownCharset(guess)) return {guess, 0};
  return {"CP1252", 0};
}

PageCharRefWriter::PageCharRefWriter(const PageCharset& charset)
    : decoder_(charset.iconvName), bytesToSkip_(charset.skipBytes) {}

void PageCharRefWriter::Write(std::string_view chunk, std::string& out) {
  // A byte order mark may be split across chunks, and bytesToSkip_ carries what remains: a
  // three-byte mark before a two-byte first chunk skips 2 bytes, then 1.
  const std::size_t skipped = std::min(bytesToSkip_, chunk.size());
  chunk.remove_prefix(skipped);
  bytesToSkip_ -= skipped;
  decoded_.clear();
  decoder_.Decode(chunk, decoded_);
  Emit(decoded_, out);
}

void PageCharRefWriter::Finish(std::string& out) {
  decoded_.clear();
  decoder_.Finish(decoded_);
  Emit(decoded_, out);
}

void PageCharRefWriter::Emit(std::string_view utf8, std::string& out) {
  // The decoder hands over whole UTF-8 sequences only.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t runStart = i;
    while (i < n && p[i] < 0x80) ++i;
    if (i > runStart) {
      out.append(utf8.data() + runStart, i - runStart);
      for (std::size_t k = runStart; k < i; ++k) NoteAscii(static_cast<char>(p[k]));
    }
    if (i >= n) break;
    const unsigned char lead = p[i];
    // Example: "é" as C3 A9 gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 233, which comes out as
    // "&#233;" in markup.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // A cut sequence is clamped so that reads stay inside the buffer.
    if (i + length > n) length = n - i;
    char32_t code = lead & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (p[i + k] & 0x3F);
    i += length;
    EmitCodePoint(code, out);
  }
}

void PageCharRefWriter::EmitCodePoint(char32_t code, std::string& out) {
  // A character breaks any tag name being matched.
  expectDelimiter_ = false;
  // The 0x80 marker stands for the character in the window of recent ASCII, so a tag name
  // interrupted by it cannot match. Eight characters are kept, as long as "</script".
  recent_ += '\x80';
  if (recent_.size() > 8) recent_.erase(0, recent_.size() - 8);
  switch (context_) {
    case Context::kScript:
      if (code > 0xFFFF) {
        const char32_t v = code - 0x10000;
        out += "\\u";
        AppendHex(out, static_cast<unsigned>(0xD800 + (v >> 10)), 4);
        out += "\\u";
        AppendHex(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)), 4);
      } else {
        out += "\\u";
        AppendHex(out, static_cast<unsigned>(code), 4);
      }
      break;
    case Context::kStyle:
      // Six digits and a space: the space ends the escape and is taken with
      // it, so the text after it stays as it was.
      out += '\\';
      // Example: U+00E9 becomes "\0000E9 ".
      AppendHex(out, static_cast<unsigned>(code), 6);
      out += ' ';
      break;
    default:
      out += "&#";
      out += std::to_string(static_cast<unsigned long>(code));
      out += ';';
      break;
  }
}

void PageCharRefWriter::NoteAscii(char c) {
  const char lower = AsciiLower(c);
  // After "<script", "<style" or an end tag, only white space, '/' or '>' confirms the tag. Any
  // other character, as in "<scripts", drops the match and is handled below as ordinary text.
  if (expectDelimiter_) {
    expectDelimiter_ = false;
    if (IsSpace(c) || c == '/' || c == '>') {
      if (pendingContext_ == Context::kMarkup) {
        context_ = Context::kMarkup;  // an end tag: its '>' is markup
      } else if (c == '>') {
        // A '>' right after the name goes straight into the body. White space or '/' leads into
        // the start tag's attributes, with no quote open.
        context_ = pendingContext_ == Context::kScriptTag ? Context::kScript : Context::kStyle;
      } else {
        context_ = pendingContext_;
        quote_ = 0;
      }
      // Clearing stops the same tail from matching again.
      recent_.clear();
      return;
    }
  }
  recent_ += lower;
  if (recent_.size() > 8) recent_.erase(0, recent_.size() - 8);
  auto endsWith = [&](std::string_view tail) {
    return recent_.size() >= tail.size() && recent_.compare(recent_.size() - tail.size(), tail.size(), tail) == 0;
  };
  switch (context_) {
    case Context::kMarkup:
      if (endsWith("<!--")) {
        context_ = Context::kComment;
        recent_.clear();
      } else if (endsWith("<script")) {
        expectDelimiter_ = true;
        pendingContext_ = Context::kScriptTag;
      } else if (endsWith("<style")) {
        expectDelimiter_ = true;
        pendingContext_ = Context::kStyleTag;
      }
      break;
    case Context::kComment:
      if (endsWith("-->")) context_ = Context::kMarkup;
      break;
    case Context::kScriptTag:
    case Context::kStyleTag:
      // Quotes are tracked so that a '>' inside a quoted attribute value does not end the start
      // tag.
      if (quote_) {
        if (c == quote_) quote_ = 0;
      } else if (c == '"' || c == '\'') {
        quote_ = c;
      } else if (c == '>') {
        context_ = context_ == Context::kScriptTag ? Context::kScript : Context::kStyle;
        recent_.clear();
      }
      break;
    case Context::kScript:
      // A script or style body ends only at its own end tag. Comment openers and other tags inside
      // the body are not tracked.
      if (endsWith("</script")) {
        expectDelimiter_ = true;
        pendingContext_ = Context::kMarkup;
      }
      break;
    case Context::kStyle:
      if (endsWith("</style")) {
        expectDelimiter_ = true;
        pendingContext_ = Context::kMarkup;
      }
      break;
  }
}

std::string PageToCharRefs(std::string_view page) {
  // A page of at most kPageCharsetSample bytes is its own whole sample.
  const bool whole = page.size() <= kPageCharsetSample;
  PageCharRefWriter writer(FindPageCharset(page.substr(0, kPageCharsetSample), whole));
  std::string out;
  // The extra quarter is only a first estimate: escapes are longer than the bytes they replace,
  // and the string grows as needed.
  out.reserve(page.size() + page.size() / 4);
  writer.Write(page, out);
  writer.Finish(out);
  return out;
}

}  // namespace quorvel

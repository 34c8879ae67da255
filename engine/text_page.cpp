/*
 * Builds an HTML page that shows plain text: a fixed start with a UTF-8 charset and the escaped
 * title, the escaped text in one pre block, and a fixed end. Each part can be appended on its own,
 * so text can arrive in pieces. Also replaces template placeholders and cuts bytes at their first
 * zero.
 */
#include "engine/text_page.h"

#include <cstring>

#include "platform/ascii_text.h"

namespace quorvel {

bool IsTextFilePath(std::string_view path) {
  return platform::EndsWithNoCase(path, ".txt");
}

std::string WrapTextAsPage(std::string_view title, std::string_view text) {
  std::string page;
  // Room for the text, about one entity per 16 characters, and the fixed markup; only a guess,
  // since the string grows past it when needed.
  page.reserve(text.size() + text.size() / 16 + 160 + title.size());
  AppendTextPageStart(title, page);
  AppendEscapedText(text, page);
  AppendTextPageEnd(page);
  return page;
}

void AppendTextPageStart(std::string_view title, std::string& out) {
  out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
  AppendEscapedText(title, out);
  out += "</title>\n</head>\n<body>\n<pre>";
}

void AppendEscapedText(std::string_view text, std::string& out) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: continue;
    }
    // Copies the plain run since the last entity in one append rather than character by character.
    out.append(text, from, i - from);
    out += entity;
    from = i + 1;
  }
  out.append(text, from, std::string_view::npos);
}

void AppendTextPageEnd(std::string& out) { out += "</pre>\n</body>\n</html>\n"; }

void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  if (placeholder.empty()) return;
  std::size_t found = text.find(placeholder);
  if (found == std::string::npos) return;
  std::string result;
  // Builds into a new string, and searching resumes after each placeholder in the old one, so an
  // inserted value that holds the placeholder is never replaced again.
  result.reserve(text.size() + value.size());
  std::size_t from = 0;
  while (found != std::string::npos) {
    result.append(text, from, found - from);
    result.append(value);
    from = found + placeholder.size();
    found = text.find(placeholder, from);
  }
  result.append(text, from, std::string::npos);
  text = std::move(result);
}

std::string_view UpToFirstZero(std::string_view bytes) {
  const void* zero = std::memchr(bytes.data(), 0, bytes.size());
  if (!zero) return bytes;
  return bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()));
}

}  // namespace quorvel

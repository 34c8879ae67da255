#include "engine/content_policy.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "engine/strong_format.h"
#include "platform/ascii_text.h"

namespace quorvel {
namespace {

// Stands in for the per-page values while the page is scanned; templates
// hold no such byte.
constexpr char kPerPageMark = '\x01';

std::string Lower(std::string_view text) { return platform::AsciiLower(text); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t FindNoCase(std::string_view text, std::string_view lowerNeedle, std::size_t from) {
  for (std::size_t at = from; at + lowerNeedle.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < lowerNeedle.size() &&
           platform::AsciiLower(text[at + k]) == lowerNeedle[k]) {
      ++k;
    }
    if (k == lowerNeedle.size()) return at;
  }
  return std::string_view::npos;
}

struct Tag {
  std::string name;        // lower case
  std::string attributes;  // the text between the name and '>'
  std::size_t end = 0;     // just after '>'
};

// The start tag at `at` ('<' followed by a letter), up to its '>' outside
// quoted attribute values.
Tag ReadStartTag(std::string_view text, std::size_t at) {
  Tag tag;
  std::size_t p = at + 1;
  while (p < text.size() && !IsSpace(text[p]) && text[p] != '>' && text[p] != '/') ++p;
  tag.name = Lower(text.substr(at + 1, p - at - 1));
  const std::size_t attributesStart = p;
  char quote = 0;
  for (; p < text.size(); ++p) {
    if (quote) {
      if (text[p] == quote) quote = 0;
    } else if (text[p] == '"' || text[p] == '\'') {
      quote = text[p];
    } else if (text[p] == '>') {
      break;
    }
  }
  tag.attributes = std::string(text.substr(attributesStart, p - attributesStart));
  tag.end = std::min(p + 1, text.size());
  return tag;
}

// The value of attribute `name` (lower case) in a tag's attribute text;
// `found` tells whether the tag has it at all.
std::string AttributeValue(std::string_view attributes, std::string_view name, bool& found) {
  found = false;
  std::size_t p = 0;
  while (p < attributes.size()) {
    while (p < attributes.size() && (IsSpace(attributes[p]) || attributes[p] == '/')) ++p;
    std::size_t nameStart = p;
    while (p < attributes.size() && !IsSpace(attributes[p]) && attributes[p] != '=' && attributes[p] != '/') ++p;
    if (p == nameStart) {
      ++p;
      continue;
    }
    std::string attribute = Lower(attributes.substr(nameStart, p - nameStart));
    while (p < attributes.size() && IsSpace(attributes[p])) ++p;
    std::string value;
    if (p < attributes.size() && attributes[p] == '=') {
      ++p;
      while (p < attributes.size() && IsSpace(attributes[p])) ++p;
      if (p < attributes.size() && (attributes[p] == '"' || attributes[p] == '\'')) {
        const char quote = attributes[p++];
        std::size_t close = attributes.find(quote, p);
        if (close == std::string_view::npos) close = attributes.size();
        value = std::string(attributes.substr(p, close - p));
        p = close + 1;
      } else {
        std::size_t valueStart = p;
        while (p < attributes.size() && !IsSpace(attributes[p])) ++p;
        value = std::string(attributes.substr(valueStart, p - valueStart));
      }
    }
    if (attribute == name) {
      found = true;
      return value;
    }
  }
  return {};
}

// A script element the browser runs: no src, and no type or a JavaScript
// one (a data block such as "text/plain" or "application/json" never runs).
bool RunsInline(std::string_view attributes) {
  bool hasSrc = false;
  AttributeValue(attributes, "src", hasSrc);
  if (hasSrc) return false;
  bool hasType = false;
  std::string type = Lower(AttributeValue(attributes, "type", hasType));
  type.erase(0, type.find_first_not_of(" \t\n\r\f"));
  type.erase(type.find_last_not_of(" \t\n\r\f") + 1);
  if (!hasType || type.empty() || type == "module") return true;
  static constexpr std::array<std::string_view, 16> kJavaScriptTypes = {
      "application/ecmascript", "application/javascript", "application/x-ecmascript",
      "application/x-javascript", "text/ecmascript", "text/javascript", "text/javascript1.0",
      "text/javascript1.1", "text/javascript1.2", "text/javascript1.3", "text/javascript1.4",
      "text/javascript1.5", "text/jscript", "text/livescript", "text/x-ecmascript", "text/x-javascript"};
  return std::find(kJavaScriptTypes.begin(), kJavaScriptTypes.end(), type) != kJavaScriptTypes.end();
}

// The browser hashes an element's text as its parser left it: every CR LF
// and lone CR turned into LF.
std::string NewlinesAsParsed(std::string_view text) {
  std::string parsed;
  parsed.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      parsed.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      parsed.push_back(text[i]);
    }
  }
  return parsed;
}

std::string HashSource(std::string_view content) {
  const std::string parsed = NewlinesAsParsed(content);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(parsed.data(), parsed.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + strong::Base64(std::string_view(reinterpret_cast<const char*>(digest), length)) + "'";
}

void AddOnce(std::vector<std::string>& hashes, std::string hash) {
  if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end()) hashes.push_back(std::move(hash));
}

// Elements whose content is text, not markup: a tag inside them is none.
bool HoldsRawText(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kRawText = {
      "script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes", "noscript"};
  return std::find(kRawText.begin(), kRawText.end(), name) != kRawText.end();
}

}  // namespace

ContentPolicy ContentPolicyOfPage(std::string_view text) {
  ContentPolicy policy;
  std::size_t at = text.find('<');
  while (at != std::string_view::npos && at + 1 < text.size()) {
    if (text.substr(at, 4) == "<!--") {
      std::size_t close = text.find("-->", at + 4);
      if (close == std::string_view::npos) break;
      at = text.find('<', close + 3);
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(text[at + 1]))) {
      at = text.find('<', at + 1);
      continue;
    }
    Tag tag = ReadStartTag(text, at);
    // Everything after <plaintext> is text.
    if (tag.name == "plaintext") break;
    std::size_t next = tag.end;
    if (HoldsRawText(tag.name)) {
      std::size_t close = FindNoCase(text, "</" + tag.name, tag.end);
      if (close == std::string_view::npos) close = text.size();
      std::string_view content = text.substr(tag.end, close - tag.end);
      const bool counted = tag.name == "style" || (tag.name == "script" && RunsInline(tag.attributes));
      if (counted) {
        if (content.find(kPerPageMark) != std::string_view::npos) policy.variesByPage = true;
        AddOnce(tag.name == "style" ? policy.styleHashes : policy.scriptHashes, HashSource(content));
      }
      next = close;
    }
    at = text.find('<', next);
  }
  return policy;
}

ContentPolicy ContentPolicyOf(const std::vector<PagePiece>& pieces) {
  std::string text;
  for (const PagePiece& piece : pieces) {
    if (piece.kind == PagePiece::Kind::kText) {
      text += piece.text;
    } else {
      text += kPerPageMark;
    }
  }
  return ContentPolicyOfPage(text);
}

std::string ContentPolicy::HeaderLine() const {
  std::string scripts = "script-src 'self'";
  for (const std::string& hash : scriptHashes) scripts += " " + hash;
  std::string styles = "style-src 'self'";
  for (const std::string& hash : styleHashes) styles += " " + hash;
  // blob: for the one-pixel image the page loads from memory while it
  // opens; frame-ancestors keeps other sites from framing the pages.
  return "Content-Security-Policy: default-src 'self'; " + scripts + "; " + styles +
         "; img-src 'self' blob:; frame-ancestors 'self'";
}

}  // namespace quorvel

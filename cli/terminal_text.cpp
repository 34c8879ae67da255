#include "cli/terminal_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/codepage.h"

namespace quorvel::cli {
namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
  out += buffer;
}

// The length of the UTF-8 sequence at the start of `text` and its code
// point, or 0 when it is not a complete, shortest-form sequence of a
// Unicode scalar value.
std::size_t DecodeUtf8(std::string_view text, std::uint32_t* code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const platform::Utf8Lead lead = platform::Utf8LeadOf(byte(0));
  if (lead.length == 0 || text.size() < lead.length) return 0;
  std::uint32_t value = lead.bits;
  for (std::size_t k = 1; k < lead.length; ++k) {
    if (!platform::FitsUtf8(lead, k, byte(k))) return 0;
    value = (value << 6) | (byte(k) & 0x3F);
  }
  *code = value;
  return lead.length;
}

// Characters that change how the text around them is drawn.
bool Reorders(std::uint32_t code) {
  return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
         code == 0x200F || code == 0x061C;
}

}  // namespace

std::string TerminalText(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::uint32_t code = 0;
    const std::size_t length = DecodeUtf8(text, &code);
    if (length == 0) {
      AppendHex(out, "\\x", static_cast<unsigned char>(text.front()), 2);
      text.remove_prefix(1);
      continue;
    }
    if (code == '\n' && keepLineBreaks) {
      out += '\n';
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == 0x1B) {
      out += "\\e";
    } else if (code < 0x20 || code == 0x7F) {
      AppendHex(out, "\\x", code, 2);
    } else if ((code >= 0x80 && code <= 0x9F) || Reorders(code)) {
      AppendHex(out, "\\u", code, 4);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace quorvel::cli

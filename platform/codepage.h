// The system code page. On this platform it is UTF-8: texts, passwords and
// file contents are UTF-8 bytes. Decoding follows the WHATWG rules, so an
// invalid or truncated sequence becomes one U+FFFD and decoding goes on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// What a UTF-8 sequence that starts with the byte `lead` is: its length (1
// for ASCII, 0 for a byte no sequence starts with), the bits of the code
// point the lead byte carries, and the range the second byte must be in for
// the shortest form of a Unicode scalar value (no surrogates, nothing above
// U+10FFFF). Every further byte is a continuation byte, 0x80 to 0xBF.
struct Utf8Lead {
  std::size_t length;
  char32_t bits;
  unsigned char low, high;  // the second byte's range
};

constexpr Utf8Lead Utf8LeadOf(unsigned char lead) {
  constexpr auto byte = [](int value) { return static_cast<unsigned char>(value); };
  if (lead < 0x80) return {1, lead, 0x80, 0xBF};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, char32_t{lead} & 0x1F, 0x80, 0xBF};
  if (lead >= 0xE0 && lead <= 0xEF)
    return {3, char32_t{lead} & 0x0F, byte(lead == 0xE0 ? 0xA0 : 0x80), byte(lead == 0xED ? 0x9F : 0xBF)};
  if (lead >= 0xF0 && lead <= 0xF4)
    return {4, char32_t{lead} & 0x07, byte(lead == 0xF0 ? 0x90 : 0x80), byte(lead == 0xF4 ? 0x8F : 0xBF)};
  return {0, 0, 0, 0};
}

// Whether `byte` may stand at position `k` (1 or later) of the sequence
// that `lead` starts.
constexpr bool FitsUtf8(const Utf8Lead& lead, std::size_t k, unsigned char byte) {
  return k == 1 ? byte >= lead.low && byte <= lead.high : byte >= 0x80 && byte <= 0xBF;
}

// Decodes one character starting at `p` (which must be before `end`) and
// advances `p` past it.
inline char32_t DecodeSystemChar(const unsigned char*& p, const unsigned char* end) {
  const Utf8Lead lead = Utf8LeadOf(*p++);
  if (lead.length == 0) return kReplacementCharacter;
  char32_t cp = lead.bits;
  for (std::size_t k = 1; k < lead.length; ++k) {
    if (p == end || !FitsUtf8(lead, k, *p)) return kReplacementCharacter;
    cp = (cp << 6) | (*p++ & 0x3F);
  }
  return cp;
}

// Appends `cp` in the system code page.
inline void AppendSystemChar(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The whole text as code points.
std::u32string DecodeSystemText(std::string_view text);

}  // namespace quorvel::platform

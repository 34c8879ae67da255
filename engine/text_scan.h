// Reading the fixed shapes our pages carry (credential tables, payloads):
// a position in a text that moves past what matches and stays put on a
// mismatch of a single step, so a caller can chain steps with &&.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

// The characters of the six-bit and base64 alphabets ('=' aside).
inline bool IsSixBitChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
inline bool IsLowerHexChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Takes `literal` at `text[at]`.
inline bool TakeLiteral(std::string_view text, std::size_t& at, std::string_view literal) {
  if (text.substr(at, literal.size()) != literal) return false;
  at += literal.size();
  return true;
}

// Takes `count` characters that `accept` takes at `text[at]`; `taken`, when
// given, is where they lie.
inline bool TakeRun(std::string_view text, std::size_t& at, std::size_t count, bool (*accept)(char),
                    std::string_view* taken = nullptr) {
  if (at > text.size() || text.size() - at < count) return false;
  for (std::size_t k = 0; k < count; ++k)
    if (!accept(text[at + k])) return false;
  if (taken) *taken = text.substr(at, count);
  at += count;
  return true;
}

}  // namespace quorvel

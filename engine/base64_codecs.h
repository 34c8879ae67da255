// The two base-64 text forms our pages carry, each encoder beside its
// decoder, and the carry of bytes between pieces that both streaming
// encoders share:
//   six-bit text (compatible pages): the Base64 alphabet, but the bytes read
//     as one little-endian bit stream, six bits at a time, least
//     significant first, and no padding; n bytes give 4*(n/3) + {0,2,3}[n%3]
//     characters. The page templates' script inverts it, so it must be kept
//     bit for bit.
//   base64 (strong pages, share links): the standard alphabet with padding,
//     or the URL-safe alphabet without it for link fragments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Bytes given in pieces to an encoder of three-byte groups: what does not
// complete a group waits here for the next piece.
class GroupCarry {
 public:
  // Encodes `count` whole groups at `in` into `out`; returns the characters
  // written.
  using EncodeGroups = std::size_t (*)(const unsigned char* in, std::size_t count, char* out);

  // Writes every group the held bytes and `data` complete, and holds the
  // rest. Returns the characters written at `out`.
  std::size_t Encode(const unsigned char* data, std::size_t length, char* out, EncodeGroups groups);

  // The bytes held (0 to 2), for the encoder's last characters.
  const unsigned char* held() const { return held_; }
  std::size_t heldCount() const { return count_; }
  void Clear() { count_ = 0; }

 private:
  unsigned char held_[3] = {0, 0, 0};
  std::size_t count_ = 0;
};

// ---- Six-bit text ----

std::string EncodeSixBit(const unsigned char* data, std::size_t length);
inline std::string EncodeSixBit(std::string_view bytes) {
  return EncodeSixBit(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The number of characters EncodeSixBit writes for `length` bytes.
std::size_t SixBitLength(std::size_t length);

// EncodeSixBit into `out`, which must have room for SixBitLength(length)
// characters.
void EncodeSixBitInto(const unsigned char* data, std::size_t length, char* out);

// EncodeSixBit over data given in pieces: the characters written for the
// pieces, followed by Finish(), are EncodeSixBit of the whole data.
class SixBitEncoder {
 public:
  // The most characters Encode writes for `length` more bytes.
  static constexpr std::size_t MaxOutput(std::size_t length) { return (length + 2) / 3 * 4 + 4; }
  // Encodes what completes groups of three bytes; returns the characters
  // written at `out`.
  std::size_t Encode(const unsigned char* data, std::size_t length, char* out);
  // The characters of the last incomplete group (at most 3).
  std::size_t Finish(char* out);

 private:
  GroupCarry carry_;
};

// The inverse of EncodeSixBit. Characters outside the alphabet count as 0;
// a final single character (never produced by the encoder) is ignored.
std::string DecodeSixBit(std::string_view text);

// ---- Base64 ----

constexpr std::size_t Base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Standard base64 with padding; FromBase64 refuses anything else (a
// character outside the alphabet, a wrong length, stray bits in the last
// character), so every byte string has exactly one text.
std::string Base64(std::string_view bytes);
std::optional<std::string> FromBase64(std::string_view text);
// The URL-safe alphabet without padding, for link fragments.
std::string Base64Url(std::string_view bytes);
std::optional<std::string> FromBase64Url(std::string_view text);

// Standard base64 in pieces: whole groups (a GroupCarry::EncodeGroups), and
// the last one or two bytes with their padding.
std::size_t Base64Groups(const unsigned char* in, std::size_t count, char* out);
std::size_t Base64Rest(const unsigned char* in, std::size_t count, char* out);

}  // namespace quorvel

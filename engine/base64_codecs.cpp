/*
 * Turns bytes into two base-64 text forms and back. The six-bit encoder reads the bytes as one
 * little-endian bit stream and turns each 12 bits into two characters with one lookup in a table
 * built at compile time. Base64 reads three-byte groups big-endian and has one strict digit
 * decoder for both alphabets. GroupCarry keeps up to two bytes between pieces, so SixBitEncoder
 * can take pieces of any size and end with what it holds.
 */
#include "engine/base64_codecs.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvel {
namespace {

// The same 64 characters serve six-bit text and standard base64.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Reading through unsigned char keeps the shifts below from sign-extending bytes of 0x80 and above
// where char is signed.
const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

struct SixBitDecodeTable {
  unsigned char value[256];
  // Zero-initialised, so every byte outside the alphabet decodes to 0, the same value as 'A'; this
  // is what lets DecodeSixBit treat unknown characters as 0.
  constexpr SixBitDecodeTable() : value{} {
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};
constexpr SixBitDecodeTable kSixBitDecode;

// The two six-bit characters of every 12-bit value, low digit first.
struct SixBitPairTable {
  // Indexed by a 12-bit value: v = 70 gives 70 & 63 = 6 ('G'), then 70 >> 6 = 1 ('B'), so "GB".
  char pair[4096][2];
  constexpr SixBitPairTable() : pair{} {
    for (int v = 0; v < 4096; ++v) {
      pair[v][0] = kAlphabet[v & 63];
      pair[v][1] = kAlphabet[v >> 6];
    }
  }
};
constexpr SixBitPairTable kSixBitPairs;

// Fits EncodeSixBitInto to GroupCarry::EncodeGroups: count whole groups are count * 3 bytes with
// no tail, so exactly count * 4 characters.
std::size_t SixBitGroups(const unsigned char* in, std::size_t count, char* out) {
  EncodeSixBitInto(in, count * 3, out);
  return count * 4;
}

// Base64 groups: each group of three bytes read big-endian.
std::size_t EncodeGroupsWith(const unsigned char* in, std::size_t count, char* out, const char* alphabet) {
  for (std::size_t g = 0; g < count; ++g, in += 3) {
    // The first byte is the highest: "Man" (0x4D 0x61 0x6E) gives 0x4D616E, digits 19, 22, 5, 46,
    // that is "TWFu".
    const unsigned bits = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    *out++ = alphabet[bits >> 18];
    *out++ = alphabet[(bits >> 12) & 63];
    *out++ = alphabet[(bits >> 6) & 63];
    *out++ = alphabet[bits & 63];
  }
  return count * 4;
}

// The last one or two bytes; with `pad` completed by '='.
std::size_t EncodeRestWith(const unsigned char* in, std::size_t count, char* out, const char* alphabet, bool pad) {
  if (count == 0) return 0;
  // A missing second byte counts as zero: one byte 0x4D gives digits 19 and 16, "TQ", padded to
  // "TQ==".
  const unsigned bits = (unsigned{in[0]} << 16) | (count == 2 ? unsigned{in[1]} << 8 : 0u);
  std::size_t n = 0;
  out[n++] = alphabet[bits >> 18];
  out[n++] = alphabet[(bits >> 12) & 63];
  if (count == 2) out[n++] = alphabet[(bits >> 6) & 63];
  if (pad)
    while (n < 4) out[n++] = '=';
  return n;
}

std::string Base64With(std::string_view bytes, const char* alphabet, bool pad) {
  std::string text(Base64Length(bytes.size()), '\0');
  const std::size_t groups = bytes.size() / 3;
  std::size_t n = EncodeGroupsWith(Bytes(bytes), groups, text.data(), alphabet);
  n += EncodeRestWith(Bytes(bytes) + groups * 3, bytes.size() % 3, text.data() + n, alphabet, pad);
  text.resize(n);
  return text;
}

// Returns the six-bit value in the chosen alphabet, or -1 for anything else, '=' included, so
// padding is refused unless stripped first.
int Base64Digit(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

// Decodes base64 `text` without padding characters; nothing for a character
// outside the alphabet, an impossible length or stray bits in the last
// character.
std::optional<std::string> DecodeBase64Digits(std::string_view text, bool url) {
  // One character carries only six bits, less than a byte, so no encoding ends with a lone
  // character.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  unsigned bits = 0;
  int held = 0;
  for (char c : text) {
    const int digit = Base64Digit(c, url);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(digit);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  // After the loop held is 0, 4 or 2, and those bits must be zero: "TQ" decodes to 0x4D, but "TR"
  // leaves 0001 and is refused.
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return bytes;
}

}  // namespace

// Between calls count_ stays at 0, 1 or 2. Pieces of 4 and 4 bytes: the first writes one group and
// holds one byte; the second completes it with two bytes and holds the last two for Finish.
std::size_t GroupCarry::Encode(const unsigned char* data, std::size_t length, char* out, EncodeGroups groups) {
  std::size_t written = 0;
  // Held bytes complete their group first.
  while (count_ > 0 && length > 0) {
    held_[count_++] = *data++;
    --length;
    if (count_ == 3) {
      written += groups(held_, 1, out);
      count_ = 0;
    }
  }
  // The loop above stops with bytes held only once the piece is used up, so a remainder is copied
  // here only into an empty held_.
  const std::size_t whole = length / 3;
  written += groups(data, whole, out + written);
  const std::size_t rest = length % 3;
  if (rest > 0) {
    std::memcpy(held_ + count_, data + whole * 3, rest);
    count_ += rest;
  }
  return written;
}

std::size_t SixBitLength(std::size_t length) {
  const std::size_t tail = length % 3;
  return length / 3 * 4 + (tail == 0 ? 0 : tail + 1);
}

std::string EncodeSixBit(const unsigned char* data, std::size_t length) {
  std::string text(SixBitLength(length), '\0');
  EncodeSixBitInto(data, length, text.data());
  return text;
}

void EncodeSixBitInto(const unsigned char* data, std::size_t length, char* out) {
  const std::size_t groups = length / 3;
  const std::size_t tail = length % 3;
  const unsigned char* p = data;
  const unsigned char* const groupsEnd = data + groups * 3;

  // Six bytes at a time: one 64-bit little-endian load (while eight bytes
  // remain readable) and four lookups of two characters each.
  while (groupsEnd - p >= 6 && (data + length) - p >= 8) {
    // Eight bytes are loaded but six consumed, so this path runs only while eight remain inside
    // the input and six in whole groups.
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    std::memcpy(out, kSixBitPairs.pair[x & 4095], 2);
    std::memcpy(out + 2, kSixBitPairs.pair[(x >> 12) & 4095], 2);
    std::memcpy(out + 4, kSixBitPairs.pair[(x >> 24) & 4095], 2);
    std::memcpy(out + 6, kSixBitPairs.pair[(x >> 36) & 4095], 2);
    out += 8;
    p += 6;
  }
  while (p < groupsEnd) {
    // Three bytes as a 24-bit little-endian value: 0x01 0x00 0x00 gives x = 1, pair[1] "BA" and
    // pair[0] "AA", so "BAAA".
    std::uint32_t x = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    std::memcpy(out, kSixBitPairs.pair[x & 4095], 2);
    std::memcpy(out + 2, kSixBitPairs.pair[x >> 12], 2);
    out += 4;
    p += 3;
  }
  // A one-byte tail is two characters, 0xFF giving 63 ('/') then 3 ('D'); a two-byte tail is
  // three, the last holding four bits.
  if (tail == 1) {
    out[0] = kAlphabet[p[0] & 63];
    out[1] = kAlphabet[p[0] >> 6];
  } else if (tail == 2) {
    std::uint32_t x = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    out[0] = kAlphabet[x & 63];
    out[1] = kAlphabet[(x >> 6) & 63];
    out[2] = kAlphabet[x >> 12];
  }
}

std::size_t SixBitEncoder::Encode(const unsigned char* data, std::size_t length, char* out) {
  return carry_.Encode(data, length, out, SixBitGroups);
}

// With 0, 1 or 2 bytes held this writes 0, 2 or 3 characters; clearing readies the encoder for new
// data.
std::size_t SixBitEncoder::Finish(char* out) {
  const std::size_t written = SixBitLength(carry_.heldCount());
  EncodeSixBitInto(carry_.held(), carry_.heldCount(), out);
  carry_.Clear();
  return written;
}

// Four characters are read low digit first into 24 bits and give three bytes, low byte first;
// spare bits of the last character are dropped, not checked.
std::string DecodeSixBit(std::string_view text) {
  const std::size_t groups = text.size() / 4;
  const std::size_t tail = text.size() % 4;
  std::string bytes;
  bytes.reserve(groups * 3 + 2);
  auto digit = [&](std::size_t index) -> std::uint32_t {
    return kSixBitDecode.value[static_cast<unsigned char>(text[index])];
  };
  for (std::size_t g = 0; g < groups; ++g) {
    std::uint32_t x = digit(4 * g) | digit(4 * g + 1) << 6 | digit(4 * g + 2) << 12 | digit(4 * g + 3) << 18;
    bytes.push_back(static_cast<char>(x & 255));
    bytes.push_back(static_cast<char>((x >> 8) & 255));
    bytes.push_back(static_cast<char>(x >> 16));
  }
  std::size_t base = groups * 4;
  if (tail >= 2) {
    std::uint32_t x = digit(base) | digit(base + 1) << 6 | (tail == 3 ? digit(base + 2) << 12 : 0);
    bytes.push_back(static_cast<char>(x & 255));
    if (tail == 3) bytes.push_back(static_cast<char>((x >> 8) & 255));
  }
  return bytes;
}

std::string Base64(std::string_view bytes) { return Base64With(bytes, kAlphabet, true); }

std::optional<std::string> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two trailing '=' are taken off; any other '=' reaches the digit decoder and the text
  // is refused. An empty text decodes to no bytes.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return DecodeBase64Digits(text.substr(0, text.size() - padding), false);
}

std::string Base64Url(std::string_view bytes) { return Base64With(bytes, kUrlAlphabet, false); }

std::optional<std::string> FromBase64Url(std::string_view text) { return DecodeBase64Digits(text, true); }

std::size_t Base64Groups(const unsigned char* in, std::size_t count, char* out) {
  return EncodeGroupsWith(in, count, out, kAlphabet);
}

std::size_t Base64Rest(const unsigned char* in, std::size_t count, char* out) {
  return EncodeRestWith(in, count, out, kAlphabet, true);
}

}  // namespace quorvel

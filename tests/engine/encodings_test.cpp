/*
 * Tests the byte-level helpers: a six-bit text encoding and its decoder, a symmetric stream cipher
 * in one-shot and incremental form, conversion of UTF-8 to numeric character references, and
 * random alphanumeric text. Known vectors and hand-worked keystreams pin the one-shot functions.
 * SixBitEncoder and StreamCipher are fed the same data cut into uneven pieces, and must match the
 * one-shot result. Bytes and Crypt adapt integer lists and strings to the byte-pointer interfaces.
 */
#include "engine/encodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quorvel {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Key and data are taken by value, so the cipher runs in place on copies.
std::string Crypt(std::string key, std::string data) {
  StreamCrypt(reinterpret_cast<const unsigned char*>(key.data()), key.size(),
              reinterpret_cast<unsigned char*>(data.data()), data.size());
  return data;
}

// Output is unpadded: 1 byte gives 2 characters, 2 give 3, and 3 give 4. The characters differ
// from standard base64 for the same input.
TEST(EncodeSixBit, KnownVectors) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"a", "hB"},
      {"ab", "hJG"},
      {"abc", "hJ2Y"},
      {"abcd", "hJ2YkB"},
      {Bytes({0xFF}), "/D"},
      {Bytes({0, 0, 0}), "AAAA"},
      {Bytes({0xFF, 0xFF, 0xFF}), "////"},
      {Bytes({'a', 0, 'b'}), "hBgY"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeSixBit(c.input), c.expected) << "input size " << c.input.size();
}

TEST(EncodeSixBit, LengthAndRoundTripForEveryTailAndEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Long enough to pass through the wide loop and every tail after it.
  for (std::size_t n = 0; n <= all.size(); ++n) {
    std::string input = all.substr(0, n);
    std::string text = EncodeSixBit(input);
    const std::size_t tailCharacters[] = {0, 2, 3};
    // Example: n = 256 gives 85 groups, so 340 characters, plus 2 for the leftover byte, making
    // 342.
    EXPECT_EQ(text.size(), 4 * (n / 3) + tailCharacters[n % 3]);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos);
    EXPECT_EQ(DecodeSixBit(text), input) << n;
  }
}

TEST(StreamCrypt, EmptyKeyKeepsIdentityPermutation) {
  // Zero data shows the keystream itself, 00 02 05. XOR-ing it into 61 62 63 gives 61 60 66.
  EXPECT_EQ(Crypt("", "abc"), Bytes({0x61, 0x60, 0x66}));
  EXPECT_EQ(Crypt("", std::string(3, '\0')), Bytes({0x00, 0x02, 0x05}));
  // Empty data stays empty whatever the key.
  EXPECT_EQ(Crypt("key", ""), "");
}

// Keystreams worked out by hand from the cipher's definition. The second
// case tells a backwards key walk from a forward one (that would give 01),
// and both differ from textbook RC4.
TEST(StreamCrypt, HandComputedKeystreams) {
  // A one-byte key 01 gives the keystream 01 03 04.
  EXPECT_EQ(Crypt(Bytes({0x01}), std::string(3, '\0')), Bytes({0x01, 0x03, 0x04}));
  EXPECT_EQ(Crypt(Bytes({0x01, 0x00}), std::string(1, '\0')), Bytes({0x02}));
  EXPECT_EQ(Crypt(Bytes({0xE9}), std::string(1, '\0')), Bytes({0xE9}));
}

TEST(StreamCrypt, AppliedTwiceRestoresDataForAllKeyLengths) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
  // In the 256-byte key, bytes 0x80 + i wrap past 0xFF, so the second half runs from 00 to 7F.
  for (std::size_t keyLength : {0u, 1u, 64u, 255u, 256u}) {
    std::string key(keyLength, '\0');
    for (std::size_t i = 0; i < keyLength; ++i) key[i] = static_cast<char>(0x80 + i);
    std::string once = Crypt(key, data);
    // Every key length, the empty key included, must change the data.
    EXPECT_NE(once, data);
    EXPECT_EQ(Crypt(key, once), data) << keyLength;
  }
}

// Pieces of every size from 1 byte up, cut at uneven places, so that
// groups of three bytes and the cipher's words straddle every kind of cut.
std::vector<std::size_t> UnevenCuts(std::size_t total) {
  std::vector<std::size_t> sizes;
  // Piece sizes cycle from 1 to 23 and start again at 1. The last piece is trimmed to what
  // remains, so a total of 5 gives 1, 2, 2.
  for (std::size_t size = 1, used = 0; used < total; size = size % 23 + 1) {
    sizes.push_back(std::min(size, total - used));
    used += sizes.back();
  }
  return sizes;
}

TEST(StreamCipher, PiecesGiveTheWholeDatasCipher) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>(i * 7 + i / 13));
  const std::string key = "a content key of some length";
  std::string pieces = data;
  // The cipher keeps its keystream position between Apply calls, so the pieces must match one pass
  // over the whole data.
  StreamCipher cipher(reinterpret_cast<const unsigned char*>(key.data()), key.size());
  std::size_t at = 0;
  for (std::size_t size : UnevenCuts(pieces.size())) {
    cipher.Apply(reinterpret_cast<unsigned char*>(pieces.data() + at), size);
    at += size;
  }
  EXPECT_EQ(pieces, Crypt(key, data));
}

TEST(SixBitEncoder, PiecesGiveTheWholeDatasEncoding) {
  for (std::size_t total : {0u, 1u, 2u, 3u, 4u, 5u, 100u, 1001u}) {
    std::string data;
    for (std::size_t i = 0; i < total; ++i) data.push_back(static_cast<char>(i * 31 + 5));
    SixBitEncoder encoder;
    std::string text;
    std::size_t at = 0;
    for (std::size_t size : UnevenCuts(total)) {
      // MaxOutput must be a constant expression. The buffer has to hold the output of a 23-byte
      // piece together with any bytes held back from earlier pieces.
      char out[SixBitEncoder::MaxOutput(23)];
      text.append(out, encoder.Encode(reinterpret_cast<const unsigned char*>(data.data() + at), size, out));
      at += size;
    }
    char tail[SixBitEncoder::MaxOutput(0)];
    // Finish writes the characters for the 0 to 2 bytes still held back.
    text.append(tail, encoder.Finish(tail));
    EXPECT_EQ(text, EncodeSixBit(data)) << total;
  }
}

TEST(ToCharRefs, ConvertsCharactersAboveNoBreakSpace) {
  // An invalid byte gives one replacement. A truncated sequence gives one for its two bytes, while
  // an encoded surrogate gives one per byte. An embedded NUL passes through unchanged.
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"plain <b>ASCII</b> & text\n", "plain <b>ASCII</b> & text\n"},
      {"caf\xC3\xA9", "caf&#233;"},
      {"\xC2\xA0", "\xC2\xA0"},                // U+00A0 stays a character
      {"\xC2\xA1", "&#161;"},                  // U+00A1 is the first reference
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "&#20320;&#22909;"},
      {"\xF0\x9F\x98\x80", "&#128512;"},       // one reference, not two halves
      {"a\xFF" "b", "a&#65533;b"},             // invalid byte
      {"\xE4\xBD", "&#65533;"},                // truncated sequence
      {"\xED\xA0\x80", "&#65533;&#65533;&#65533;"},  // encoded surrogate
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(ToCharRefs(c.input), c.expected) << c.input;
}

TEST(ToCharRefs, ResultDoesNotDependOnInputSize) {
  std::string unit = "Gr\xC3\xBC\xC3\x9F" "e \xE4\xBD\xA0 ok ";
  std::string text;
  while (text.size() < 51199) text += unit;
  // The text is cut to 51,196 bytes and "end" is added, making 51,199. Adding one more byte may
  // only append that byte to the output.
  text.resize(51199 - 3);
  text += "end";
  std::string small = ToCharRefs(text);
  std::string large = ToCharRefs(text + "!");
  EXPECT_EQ(large, small + "!");
  // The conversions inside the long text must still be made.
  EXPECT_NE(small.find("Gr&#252;&#223;e &#20320; ok"), std::string::npos);
}

TEST(RandomText, LengthAndAlphabet) {
  EXPECT_EQ(RandomText(0), "");
  // A negative length gives empty text, as zero does.
  EXPECT_EQ(RandomText(-4), "");
  std::string text = RandomText(64);
  ASSERT_EQ(text.size(), 64u);
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
            std::string::npos);
  // Two draws of 64 characters must differ.
  EXPECT_NE(RandomText(64), text);
}

// Every character is equally likely. A plain "byte % 62" would make the
// first eight characters 25% more frequent than the rest.
TEST(RandomText, IsUniformOverTheAlphabet) {
  const int perCharacter = 2000;
  // 124,000 characters are drawn, and each of the 62 characters must appear within 250 of 2,000
  // times.
  std::string text = RandomText(62 * perCharacter);
  std::map<char, int> counts;
  for (char c : text) ++counts[c];
  ASSERT_EQ(counts.size(), 62u);
  for (auto [c, count] : counts) {
    EXPECT_GT(count, perCharacter - 250) << c;
    EXPECT_LT(count, perCharacter + 250) << c;
  }
}

}  // namespace
}  // namespace quorvel

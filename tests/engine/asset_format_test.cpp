// The protected asset format: round trips over chunk boundaries, every
// kind of damage refused, the header's limits, and the layout read back by
// an independent reader (node's crypto module).
#include "engine/asset_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quorvel::asset {
namespace {

// Writes two lowercase hex digits per byte, high nibble first. Each byte is read as unsigned, so
// bytes above 0x7f still index inside the table.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Reads pairs of hex digits back into bytes; a trailing lone digit is dropped.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// A key with every byte set to fill; different fill characters give the distinct keys the tests
// compare.
Key KeyOf(char fill) {
  Key key;
  key.fill(static_cast<unsigned char>(fill));
  return key;
}

// Deterministic content without a short repeating period. Byte i is (i*131 + i/7) mod 256, so byte
// 7 is (917 + 1) mod 256 = 150.
std::string Content(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return content;
}

// The file of `content` with a small chunk size, fed to the encoder in
// pieces of `piece` bytes (0: all at once).
std::string EncodeInPieces(const Key& key, std::string_view content, std::size_t piece,
                           std::uint32_t chunkSize = kMinChunkSize) {
  // A fixed id and nonce make the output depend only on key, content and chunk size, so files fed
  // in different pieces can be compared byte for byte.
  Encoder encoder(key, "image/png", content.size(), std::string(kAssetIdBytes, 'i'), std::string(kNonceBytes, 'n'),
                  chunkSize);
  // The header comes out first; Add then appends sealed chunks to file as they fill.
  std::string file = encoder.header();
  if (piece == 0) {
    encoder.Add(content, file);
  } else {
    for (std::size_t at = 0; at < content.size(); at += piece) encoder.Add(content.substr(at, piece), file);
  }
  // Finish writes what is left, and it fails if the bytes added do not sum to the declared length.
  EXPECT_TRUE(encoder.Finish(file));
  return file;
}

TEST(AssetFormatTest, RoundTripsAcrossChunkBoundariesWhateverThePieces) {
  const Key key = KeyOf('k');
  // Sizes around the 1024-byte chunk these tests assume: empty, one byte, one short of a chunk,
  // exactly one chunk, one over, and three chunks plus five bytes.
  for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 3u * 1024 + 5}) {
    const std::string content = Content(size);
    const std::string whole = EncodeInPieces(key, content, 0);
    for (std::size_t piece : {1u, 7u, 1024u, 1500u}) {
      // Pieces of 1 and 7 bytes split chunks in many places and 1500 straddles a boundary; every
      // split must equal the single-call output.
      EXPECT_EQ(EncodeInPieces(key, content, piece), whole) << "size " << size << ", pieces of " << piece;
    }
    const std::optional<Header> header = ParseHeader(whole);
    ASSERT_TRUE(header) << size;
    // EncryptedSize predicts the whole file length from the header alone.
    EXPECT_EQ(whole.size(), EncryptedSize(*header)) << size;
    const Decoded decoded = Decode(key, whole);
    ASSERT_TRUE(decoded.content) << size;
    EXPECT_EQ(*decoded.content, content) << size;
    EXPECT_EQ(decoded.mediaType, "image/png");
  }
}

// Encode with no id or nonce picks new ones on each call. Two encodings of the same content under
// the same key must therefore differ in id, nonce, derived key and body, show none of the plain
// bytes, and still both decode.
TEST(AssetFormatTest, EachAssetHasItsOwnKeyAndNonceAndShowsNoPlainText) {
  const Key key = KeyOf('s');
  const std::string content = "\x89PNG\r\n\x1a\n" + std::string(3000, 'A');
  const std::string a = Encode(key, "image/png", content);
  const std::string b = Encode(key, "image/png", content);
  const Header ha = *ParseHeader(a);
  const Header hb = *ParseHeader(b);
  EXPECT_NE(ha.assetId, hb.assetId);
  EXPECT_NE(ha.nonce, hb.nonce);
  EXPECT_NE(AssetKey(key, ha.assetId), AssetKey(key, hb.assetId));
  EXPECT_NE(a.substr(ha.size), b.substr(hb.size));
  EXPECT_EQ(a.find("PNG"), std::string::npos);
  EXPECT_EQ(a.find("AAAAAAAA"), std::string::npos);
  EXPECT_EQ(*Decode(key, a).content, content);
  EXPECT_EQ(*Decode(key, b).content, content);
}

TEST(AssetFormatTest, AnyFlippedBitIsRefused) {
  const Key key = KeyOf('t');
  // Three chunks, the last one short.
  const std::string file = EncodeInPieces(key, Content(2 * 1024 + 100), 0);
  const std::size_t headerSize = ParseHeader(file)->size;
  for (std::size_t i = 0; i < file.size(); ++i) {
    std::string changed = file;
    // Flips one bit in each byte in turn, the bit position cycling with i % 8, over a file of
    // three chunks.
    changed[i] ^= static_cast<char>(1 << (i % 8));
    const Decoded decoded = Decode(key, changed);
    ASSERT_FALSE(decoded.content) << "byte " << i << " of " << file.size();
    // A damaged header byte may be refused for another reason; only bytes past the header must
    // fail authentication.
    if (i >= headerSize) {
      EXPECT_EQ(decoded.error, DecodeError::kNotAuthentic) << i;
    }
  }
}

// Two full chunks of distinct content. Exchanging their sealed forms keeps every size right, so
// only the per-chunk check can catch it.
TEST(AssetFormatTest, SwappedChunksAreRefused) {
  const Key key = KeyOf('w');
  std::string content = std::string(1024, 'x') + std::string(1024, 'y');
  const std::string file = EncodeInPieces(key, content, 0);
  const std::size_t h = ParseHeader(file)->size;
  // One sealed chunk is its 1024 content bytes plus its tag.
  const std::size_t sealed = 1024 + kTagBytes;
  const std::string swapped = file.substr(0, h) + file.substr(h + sealed, sealed) + file.substr(h, sealed);
  ASSERT_EQ(swapped.size(), file.size());
  EXPECT_EQ(Decode(key, swapped).error, DecodeError::kNotAuthentic);
  EXPECT_FALSE(Decode(key, swapped).content);
}

TEST(AssetFormatTest, WrongKeyIsRefused) {
  const std::string file = EncodeInPieces(KeyOf('a'), Content(1500), 0);
  // A key differing only in its last bit must fail as surely as an unrelated one.
  Key near = KeyOf('a');
  near[31] ^= 1;
  for (const Key& key : {KeyOf('b'), near}) {
    const Decoded decoded = Decode(key, file);
    EXPECT_FALSE(decoded.content);
    EXPECT_EQ(decoded.error, DecodeError::kNotAuthentic);
  }
}

TEST(AssetFormatTest, CutOrLengthenedFilesAreRefused) {
  const Key key = KeyOf('c');
  const std::string file = EncodeInPieces(key, Content(2 * 1024), 0);
  const std::size_t headerSize = ParseHeader(file)->size;
  // Every proper prefix fails. One shorter than the header is not an asset; a longer one fails the
  // size predicted from its header, as does one byte appended.
  for (std::size_t size = 0; size < file.size(); ++size) {
    const Decoded decoded = Decode(key, std::string_view(file).substr(0, size));
    ASSERT_FALSE(decoded.content) << size;
    EXPECT_EQ(decoded.error, size < headerSize ? DecodeError::kNotAsset : DecodeError::kWrongSize) << size;
  }
  EXPECT_EQ(Decode(key, file + '\0').error, DecodeError::kWrongSize);
  // A whole chunk dropped, and the length in the header changed to match.
  std::string shorter = file.substr(0, file.size() - 1024 - kTagBytes);
  // The 8-byte little-endian length lies directly before the nonce. Setting its second byte to 4
  // gives 4 x 256 = 1024 where 8 x 256 = 2048 stood.
  const std::size_t lengthAt = headerSize - kNonceBytes - 8;
  shorter[lengthAt + 1] = 4;  // 1024 instead of 2048
  ASSERT_EQ(ParseHeader(shorter)->contentLength, 1024u);
  // The sizes now agree, so the refusal must come from authentication.
  EXPECT_EQ(Decode(key, shorter).error, DecodeError::kNotAuthentic);
}

TEST(AssetFormatTest, FinishRefusesContentOfAnotherLength) {
  for (std::size_t given : {0u, 99u, 101u}) {
    // The encoder is told 100 bytes; adding none, one fewer or one more all make Finish fail.
    Encoder encoder(KeyOf('f'), "text/css", 100);
    std::string out;
    encoder.Add(Content(given), out);
    EXPECT_FALSE(encoder.Finish(out)) << given;
  }
}

// Builds a header byte by byte: magic, version, type length and type, asset id, chunk size in 4
// bytes, content length in 8 bytes, then the nonce.
std::string HeaderWith(std::string_view type, std::uint32_t chunkSize, std::uint64_t length,
                       unsigned char version = kVersion) {
  std::string bytes(kMagic);
  bytes.push_back(static_cast<char>(version));
  bytes.push_back(static_cast<char>(type.size()));
  bytes.append(type);
  bytes.append(kAssetIdBytes, 'i');
  // Little-endian: byte i holds bits 8i to 8i+7.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((chunkSize >> (8 * i)) & 0xff));
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  bytes.append(kNonceBytes, 'n');
  return bytes;
}

// Each case is a header with no body, so a valid one's parsed size must equal all its bytes.
TEST(AssetFormatTest, HeaderParse) {
  const std::string longest(kMaxMediaTypeLength, 'x');
  struct Case {
    std::string name;
    std::string bytes;
    bool valid;
  };
  // Limits are inclusive: the longest type, the smallest and largest chunks and the largest
  // content parse, and one past each does not. The cut case is 7 + 2 + 3 + 16 + 4 + 8 bytes plus
  // 11 of the nonce.
  const std::vector<Case> cases = {
      {"plain", HeaderWith("font/woff2", kDefaultChunkSize, 12345), true},
      {"longest type", HeaderWith(longest, kDefaultChunkSize, 1), true},
      {"smallest chunks", HeaderWith("a/b", kMinChunkSize, 0), true},
      {"largest chunks and content", HeaderWith("a/b", kMaxChunkSize, kMaxContentLength), true},
      {"empty", "", false},
      {"magic only", std::string(kMagic), false},
      {"other magic", "QVASSEX" + HeaderWith("a/b", kDefaultChunkSize, 1).substr(7), false},
      {"lower-case magic", "qvasset" + HeaderWith("a/b", kDefaultChunkSize, 1).substr(7), false},
      {"later version", HeaderWith("a/b", kDefaultChunkSize, 1, kVersion + 1), false},
      {"version 0", HeaderWith("a/b", kDefaultChunkSize, 1, 0), false},
      {"empty type", HeaderWith("", kDefaultChunkSize, 1), false},
      {"type too long", HeaderWith(longest + "x", kDefaultChunkSize, 1), false},
      {"control character in type", HeaderWith("image/\npng", kDefaultChunkSize, 1), false},
      {"chunks too small", HeaderWith("a/b", kMinChunkSize - 1, 1), false},
      {"chunks too large", HeaderWith("a/b", kMaxChunkSize + 1, 1), false},
      {"content too long", HeaderWith("a/b", kDefaultChunkSize, kMaxContentLength + 1), false},
      {"cut in the nonce", HeaderWith("a/b", kDefaultChunkSize, 1).substr(0, 3 + 7 + 2 + 16 + 4 + 8 + 11), false},
      {"a page", "<!DOCTYPE html><html><head><title>QVASSET</title></head></html>", false},
  };
  for (const Case& c : cases) {
    const std::optional<Header> header = ParseHeader(c.bytes);
    EXPECT_EQ(header.has_value(), c.valid) << c.name;
    // IsProtectedAsset must agree with ParseHeader on every case.
    EXPECT_EQ(IsProtectedAsset(c.bytes), c.valid) << c.name;
    if (header) {
      EXPECT_EQ(header->size, c.bytes.size()) << c.name;
    }
  }
  const Header header = *ParseHeader(HeaderWith("font/woff2", 4096, 12345));
  EXPECT_EQ(header.mediaType, "font/woff2");
  EXPECT_EQ(header.chunkSize, 4096u);
  EXPECT_EQ(header.contentLength, 12345u);
  EXPECT_EQ(header.assetId, std::string(kAssetIdBytes, 'i'));
  EXPECT_EQ(header.nonce, std::string(kNonceBytes, 'n'));
  // 12345 bytes in chunks of 4096 is three full chunks plus 57 bytes, so four chunks.
  EXPECT_EQ(ChunkCount(header), 4u);
}

TEST(AssetFormatTest, MediaTypeFromTheExtension) {
  // The extension is taken from the last dot of the file's own name, in any case. No dot, a
  // leading dot, a dot only in a folder name, a trailing dot or an unknown extension all give
  // application/octet-stream.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"logo.png", "image/png"},
      {"img/Photo.JPG", "image/jpeg"},
      {"_static/basic.css", "text/css"},
      {"_static/searchindex.js", "text/javascript"},
      {"search/index.json", "application/json"},
      {"fonts/a.woff2", "font/woff2"},
      {"icons.svg", "image/svg+xml"},
      {"manual.pdf", "application/pdf"},
      {"clip.webm", "video/webm"},
      {"site.tar.gz", "application/gzip"},
      {"_sources/library/hashlib.rst.txt", "text/plain"},
      {"NOTES.TXT", "text/plain"},
      {"module.wasm", "application/wasm"},
      {"README", "application/octet-stream"},
      {".hidden", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
      {"data.unknownext", "application/octet-stream"},
      {"trailingdot.", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(MediaTypeFor(name), type) << name;
}

TEST(AssetFormatTest, HkdfMatchesThePublishedVector) {
  // RFC 5869, test case 1: the first 32 bytes of its 42-byte output.
  const Key key = HkdfSha256(std::string(22, '\x0b'), FromHex("000102030405060708090a0b0c"),
                             FromHex("f0f1f2f3f4f5f6f7f8f9"));
  EXPECT_EQ(Hex(strong::BytesOf(key)), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
}

// Runs `script` with node; what it prints, without the last line break.
std::string RunNode(const std::string& script) {
  // Writes the script to a temporary file and runs it with the configured node binary. Standard
  // error is merged into the output, so a failure shows node's own message.
  testing::TempDir dir;
  const std::string path = dir.File("check.js");
  std::ofstream(path) << script;
  const std::string command = std::string(QUORVEL_NODE_PATH) + " " + path + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start " << QUORVEL_NODE_PATH;
    return "";
  }
  std::string out;
  char buffer[4096];
  // Reads until fread returns 0 at the end of the output.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // pclose gives node's exit status; an Error thrown in the script makes it nonzero.
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << "node failed (run scripts/install-deps.sh if it is missing): " << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Node parses the header, derives the asset key with HKDF-SHA256 using the asset id as salt, and
// opens each chunk with AES-256-GCM. The whole header is the additional data, and the chunk index
// is XORed into the last four bytes of the nonce.
TEST(AssetFormatTest, AnIndependentReaderOfTheLayoutGetsTheContentBack) {
  const Key key = KeyOf('n');
  const std::string content = Content(2 * 1024 + 300);
  const std::string file = EncodeInPieces(key, content, 0);
  // The node loop runs at least once, so empty content would still have one chunk holding only its
  // tag. The script also requires the chunks to end exactly at the end of the file.
  const std::string script = R"(
const crypto = require('crypto');
const file = Buffer.from(')" + Hex(file) + R"(', 'hex');
const siteKey = Buffer.from(')" + Hex(strong::BytesOf(key)) + R"(', 'hex');
if (file.subarray(0, 7).toString('latin1') !== 'QVASSET' || file[7] !== 1) throw new Error('magic');
let at = 9 + file[8];
const type = file.subarray(9, at).toString('latin1');
const id = file.subarray(at, at + 16); at += 16;
const chunkSize = file.readUInt32LE(at); at += 4;
const length = Number(file.readBigUInt64LE(at)); at += 8;
const nonce = file.subarray(at, at + 12); at += 12;
const header = file.subarray(0, at);
const key = Buffer.from(crypto.hkdfSync('sha256', siteKey, id, Buffer.from('quorvel asset key'), 32));
const parts = [];
for (let i = 0, left = length; i === 0 || left > 0; ++i) {
  const n = Math.min(chunkSize, left);
  const iv = Buffer.from(nonce);
  iv.writeUInt32BE((iv.readUInt32BE(8) ^ i) >>> 0, 8);
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, iv);
  decipher.setAAD(header);
  decipher.setAuthTag(file.subarray(at + n, at + n + 16));
  parts.push(decipher.update(file.subarray(at, at + n)), decipher.final());
  at += n + 16;
  left -= n;
}
if (at !== file.length) throw new Error('size');
console.log(type + ' ' + Buffer.concat(parts).toString('hex'));
)";
  // Node prints the media type and the content in hex, so both must match.
  EXPECT_EQ(RunNode(script), "image/png " + Hex(content));
}

}  // namespace
}  // namespace quorvel::asset

// The protected asset format: an image, style sheet, script, font, document
// or any other file beside the pages is replaced in place (same path, so
// every link to it keeps working) by an encrypted copy that the pages'
// service worker decrypts after a login.
//
// Keys. A lock run draws one random 256-bit site key. Each asset draws a
// random 16-byte asset id, kept in its header, and is encrypted under
//   asset key = HKDF-SHA256(input key = site key, salt = asset id,
//                           info = "quorvel asset key"), 32 bytes,
// so every asset has a key of its own while any holder of the site key
// reaches every asset, and nothing per asset and account is stored
// anywhere: the accounts reach the site key the way they reach a page's
// content key. In the browser the site key is imported as a
// non-extractable HKDF key and the asset keys are derived from it.
//
// Layout (integers little-endian):
//   magic          7 bytes  "QVASSET"
//   version        1 byte   1
//   type length    1 byte   1 to kMaxMediaTypeLength
//   media type     the original's media type, printable ASCII
//   asset id       16 bytes, random
//   chunk size     4 bytes, kMinChunkSize to kMaxChunkSize
//   content length 8 bytes, at most kMaxContentLength
//   nonce          12 bytes, random
//   chunks         the content cut into pieces of chunk size (the last one
//                  shorter; empty content is one empty chunk), each
//                  AES-256-GCM encrypted and followed by its 16-byte tag
// Chunk i uses the nonce with its last four bytes XORed with i written
// big-endian, and the whole header (magic to nonce) as additional
// authenticated data. So changing any byte of the header or of a chunk,
// swapping chunks, or cutting or lengthening the file (its size follows
// from the header) is detected, and a reader can decrypt the chunks a
// range request needs without the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/strong_crypto.h"

namespace quorvel::asset {

using strong::Key;

inline constexpr std::string_view kMagic = "QVASSET";
inline constexpr unsigned char kVersion = 1;
inline constexpr std::size_t kAssetIdBytes = 16;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kMaxMediaTypeLength = 127;
inline constexpr std::uint32_t kDefaultChunkSize = 64 * 1024;
inline constexpr std::uint32_t kMinChunkSize = 1024;
inline constexpr std::uint32_t kMaxChunkSize = 16 * 1024 * 1024;
// Script numbers hold integers exactly up to 2^53.
inline constexpr std::uint64_t kMaxContentLength = (std::uint64_t{1} << 53) - 1;
// The longest header: enough bytes to tell whether a file is an asset.
inline constexpr std::size_t kMaxHeaderBytes =
    kMagic.size() + 1 + 1 + kMaxMediaTypeLength + kAssetIdBytes + 4 + 8 + kNonceBytes;

// The media type for a file name, from its extension in any letter case;
// application/octet-stream for an unknown one.
std::string_view MediaTypeFor(std::string_view fileName);

// HKDF-SHA256 (RFC 5869) with 32 bytes of output.
Key HkdfSha256(std::string_view inputKey, std::string_view salt, std::string_view info);
// The key of the asset with `assetId` under `siteKey`.
Key AssetKey(const Key& siteKey, std::string_view assetId);

struct Header {
  std::string mediaType;
  std::string assetId;  // kAssetIdBytes
  std::uint32_t chunkSize = kDefaultChunkSize;
  std::uint64_t contentLength = 0;
  std::string nonce;  // kNonceBytes
  std::size_t size = 0;  // bytes the header takes in the file
};

// The header at the start of `bytes`, or nothing when they do not start
// with a well-formed header of a version this build reads.
std::optional<Header> ParseHeader(std::string_view bytes);
// Whether a file starting with `head` (up to kMaxHeaderBytes of it) is
// already a protected asset.
inline bool IsProtectedAsset(std::string_view head) { return ParseHeader(head).has_value(); }

// The number of chunks, and the size of the whole encrypted file.
std::uint64_t ChunkCount(const Header& header);
std::uint64_t EncryptedSize(const Header& header);
// How many bytes from the file's start hold its header and first chunk.
std::uint64_t FirstChunkEnd(const Header& header);

// Whether the asset that starts with `front` (at least FirstChunkEnd bytes
// of it) was encrypted under `siteKey`: its first chunk opens with the key.
bool OpensWith(const Key& siteKey, std::string_view front);

// Encrypts content given in pieces. Header() comes first; the bytes
// written by Add and Finish follow it. The content's length is declared
// up front, and Finish refuses (returns false, writing nothing) when the
// pieces did not add up to it.
class Encoder {
 public:
  // Draws the asset id and the nonce.
  Encoder(const Key& siteKey, std::string_view mediaType, std::uint64_t contentLength,
          std::uint32_t chunkSize = kDefaultChunkSize);
  // With given ones, for reproducible files.
  Encoder(const Key& siteKey, std::string_view mediaType, std::uint64_t contentLength, std::string assetId,
          std::string nonce, std::uint32_t chunkSize = kDefaultChunkSize);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  const std::string& header() const { return headerBytes_; }
  // Appends to `out` the encrypted chunks `data` completes.
  void Add(std::string_view data, std::string& out);
  bool Finish(std::string& out);

 private:
  void SealChunk(std::string_view plain, std::string& out);

  void* context_;  // EVP_CIPHER_CTX with the asset key set
  Header header_;
  std::string headerBytes_;
  std::string pending_;
  std::uint64_t added_ = 0;
  std::uint64_t nextChunk_ = 0;
};

// The whole encrypted file of `content`.
std::string Encode(const Key& siteKey, std::string_view mediaType, std::string_view content);

enum class DecodeError {
  kNotAsset,      // no header this build reads
  kWrongSize,     // cut short or lengthened
  kNotAuthentic,  // a wrong key, or changed bytes
};

struct Decoded {
  std::optional<std::string> content;
  DecodeError error = DecodeError::kNotAsset;
  std::string mediaType;
};

// The content of a whole encrypted file.
Decoded Decode(const Key& siteKey, std::string_view file);

}  // namespace quorvel::asset

/*
 * Reads and writes an encrypted file format for single assets. The format has a header (magic,
 * version, media type, asset id, chunk size, content length, nonce), followed by the content in
 * fixed-size chunks, each sealed with AES-256-GCM. Every asset has its own key, derived by
 * HKDF-SHA256 from the site key with the asset id as salt. Every chunk's nonce is the header nonce
 * with the chunk index mixed into its last four bytes, and the whole header is the associated data
 * of every chunk. Encoder writes the format in a stream (header, then Add, then Finish); Decode
 * and OpensWith parse the header and open the chunks in the same order.
 */
#include "engine/asset_format.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/cipher_context.h"
#include "platform/ascii_text.h"

namespace quorvel::asset {
namespace {

// Views the bytes of `text` as unsigned char, as the OpenSSL calls take them.
const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Extensions are lower case, because MediaTypeFor lowers the file's extension before comparing.
struct MediaType {
  std::string_view extension;
  std::string_view type;
};

// What a web server commonly sends for the files a static site carries.
constexpr MediaType kMediaTypes[] = {
    {"apng", "image/apng"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"eot", "application/vnd.ms-fontobject"},
    {"epub", "application/epub+zip"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"m4a", "audio/mp4"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"vtt", "text/vtt"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
};

// Least significant byte first. Example: value 0x0102 in 4 bytes is written 02 01 00 00.
void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The inverse of PutLittleEndian. It reads from the last byte down, so the first byte ends up
// least significant. `in` must hold at least `bytes` bytes.
std::uint64_t GetLittleEndian(std::string_view in, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

// Bytes 0x20 through 0x7E only; empty text passes.
bool PrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// XORs the index's low four bytes into the last four nonce bytes, the least significant byte last.
// Index 0 leaves the nonce unchanged, and index 1 flips the lowest bit of the final byte.
// ParseHeader allows at most 2^32 chunks, so the indices stay within the four mixed bytes and give
// distinct nonces.
std::string ChunkNonce(std::string_view nonce, std::uint64_t index) {
  std::string chunkNonce(nonce);
  for (int i = 0; i < 4; ++i) chunkNonce[kNonceBytes - 1 - i] ^= static_cast<char>((index >> (8 * i)) & 0xff);
  return chunkNonce;
}

// The media type's length is stored in one byte. These bytes are the associated data of every
// chunk, so changing any header field makes every chunk fail to open.
std::string HeaderBytes(const Header& header) {
  std::string bytes(kMagic);
  bytes.push_back(static_cast<char>(kVersion));
  bytes.push_back(static_cast<char>(header.mediaType.size()));
  bytes.append(header.mediaType);
  bytes.append(header.assetId);
  PutLittleEndian(bytes, header.chunkSize, 4);
  PutLittleEndian(bytes, header.contentLength, 8);
  bytes.append(header.nonce);
  return bytes;
}

// AES-256-GCM of one chunk with `context`, whose key is set: false when
// the tag does not match.
bool OpenChunk(EVP_CIPHER_CTX* context, std::string_view nonce, std::string_view aad, std::string_view sealed,
               char* plain) {
  // `sealed` is cipher text followed by a kTagBytes tag. The tag is copied because
  // EVP_CTRL_GCM_SET_TAG takes a non-const buffer.
  const std::string_view cipherText = sealed.substr(0, sealed.size() - kTagBytes);
  unsigned char tag[kTagBytes];
  std::memcpy(tag, sealed.data() + cipherText.size(), kTagBytes);
  int written = 0;
  // Only the nonce is set, because the key stays from StartDecrypting. A set-up failure aborts
  // through CryptoFailure, while a wrong tag only returns false.
  if (EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, Bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(context, nullptr, &written, Bytes(aad), static_cast<int>(aad.size())) != 1)
    CryptoFailure("AES-GCM set-up");
  if (EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain), &written, Bytes(cipherText),
                        static_cast<int>(cipherText.size())) != 1)
    return false;
  // GCM writes no bytes at its final step; `none` only gives it somewhere to write. The tag must
  // be set before DecryptFinal, which fails when the tag does not match.
  unsigned char none[16];
  return EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) == 1 &&
         EVP_DecryptFinal_ex(context, none, &written) == 1;
}

}  // namespace

// The extension is taken after the last dot of the base name. A leading dot, as in ".htaccess", is
// no extension. Example: "img/Logo.PNG" gives image/png, and "site.tar.gz" gives application/gzip.
// Anything unmatched is application/octet-stream.
std::string_view MediaTypeFor(std::string_view fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) {
    const std::string extension = platform::AsciiLower(base.substr(dot + 1));
    for (const MediaType& entry : kMediaTypes)
      if (entry.extension == extension) return entry.type;
  }
  return "application/octet-stream";
}

// Extract: PRK = HMAC(salt, inputKey). Expand: a single block, HMAC(PRK, info || 0x01), whose
// first key.size() bytes become the key, so the key can be at most one SHA-256 output long. Both
// intermediate buffers are cleansed before returning.
Key HkdfSha256(std::string_view inputKey, std::string_view salt, std::string_view info) {
  unsigned char prk[EVP_MAX_MD_SIZE];
  unsigned int prkLength = 0;
  if (!HMAC(EVP_sha256(), salt.data(), static_cast<int>(salt.size()), Bytes(inputKey), inputKey.size(), prk,
            &prkLength))
    CryptoFailure("HKDF extract");
  std::string message(info);
  message.push_back('\x01');
  unsigned char okm[EVP_MAX_MD_SIZE];
  unsigned int okmLength = 0;
  if (!HMAC(EVP_sha256(), prk, static_cast<int>(prkLength), Bytes(message), message.size(), okm, &okmLength))
    CryptoFailure("HKDF expand");
  Key key;
  std::memcpy(key.data(), okm, key.size());
  OPENSSL_cleanse(prk, sizeof prk);
  OPENSSL_cleanse(okm, sizeof okm);
  return key;
}

// The asset id is the salt, so each asset has its own key. The same site key and id always give
// the same key.
Key AssetKey(const Key& siteKey, std::string_view assetId) {
  return HkdfSha256(strong::BytesOf(siteKey), assetId, "quorvel asset key");
}

// `bytes` may be just the front of a file, as long as it covers the whole header. A zero or
// overlong type length, a non-printable media type, an out-of-range chunk size, a content length
// over the cap, or more than 2^32 chunks all give nothing. header.size ends as the offset of the
// first chunk.
std::optional<Header> ParseHeader(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + 2 || bytes.substr(0, kMagic.size()) != kMagic ||
      static_cast<unsigned char>(bytes[kMagic.size()]) != kVersion)
    return std::nullopt;
  const std::size_t typeLength = static_cast<unsigned char>(bytes[kMagic.size() + 1]);
  std::size_t at = kMagic.size() + 2;
  if (typeLength == 0 || typeLength > kMaxMediaTypeLength ||
      bytes.size() < at + typeLength + kAssetIdBytes + 4 + 8 + kNonceBytes)
    return std::nullopt;
  Header header;
  header.mediaType = std::string(bytes.substr(at, typeLength));
  if (!PrintableAscii(header.mediaType)) return std::nullopt;
  at += typeLength;
  header.assetId = std::string(bytes.substr(at, kAssetIdBytes));
  at += kAssetIdBytes;
  header.chunkSize = static_cast<std::uint32_t>(GetLittleEndian(bytes.substr(at, 4), 4));
  at += 4;
  header.contentLength = GetLittleEndian(bytes.substr(at, 8), 8);
  at += 8;
  header.nonce = std::string(bytes.substr(at, kNonceBytes));
  at += kNonceBytes;
  header.size = at;
  if (header.chunkSize < kMinChunkSize || header.chunkSize > kMaxChunkSize ||
      header.contentLength > kMaxContentLength || ChunkCount(header) > (std::uint64_t{1} << 32))
    return std::nullopt;
  return header;
}

// Rounds up, and empty content still has one chunk holding only a tag, so an empty asset is
// authenticated too. Example: 10 bytes in chunks of 4 make 3 chunks.
std::uint64_t ChunkCount(const Header& header) {
  if (header.contentLength == 0) return 1;
  return (header.contentLength + header.chunkSize - 1) / header.chunkSize;
}

// Header, content, and one tag per chunk. Example: a 50-byte header with 10 bytes in chunks of 4
// gives 50 + 10 + 3 × kTagBytes.
std::uint64_t EncryptedSize(const Header& header) {
  return header.size + header.contentLength + ChunkCount(header) * kTagBytes;
}

// The end of chunk 0, including its tag. When the content is shorter than a chunk, the first chunk
// holds all of it.
std::uint64_t FirstChunkEnd(const Header& header) {
  return header.size + std::min<std::uint64_t>(header.chunkSize, header.contentLength) + kTagBytes;
}

// Sets `context` up to open the chunks of the asset `header` names, under
// its own key from `siteKey`; each chunk then gives only its nonce.
static void StartDecrypting(CipherContext& context, const Key& siteKey, const Header& header) {
  // The derived key is wiped on both paths, including before CryptoFailure. The nonce length is
  // set before the key, and each chunk later supplies only its nonce.
  Key key = AssetKey(siteKey, header.assetId);
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nullptr) != 1) {
    strong::Wipe(key.data(), key.size());
    CryptoFailure("AES-GCM set-up");
  }
  strong::Wipe(key.data(), key.size());
}

// Opens only the first chunk from a front slice of the file. True means the site key opens this
// header and the first chunk is authentic, not that the rest of the file is. The plaintext is
// wiped either way.
bool OpensWith(const Key& siteKey, std::string_view front) {
  const std::optional<Header> header = ParseHeader(front);
  if (!header || front.size() < FirstChunkEnd(*header)) return false;
  CipherContext context;
  StartDecrypting(context, siteKey, *header);
  const std::size_t plainSize = static_cast<std::size_t>(FirstChunkEnd(*header) - header->size - kTagBytes);
  std::string plain(plainSize, '\0');
  const bool opened = OpenChunk(context.get(), ChunkNonce(header->nonce, 0), front.substr(0, header->size),
                                front.substr(header->size, plainSize + kTagBytes), plain.data());
  strong::Wipe(plain.data(), plain.size());
  return opened;
}

// A fresh random asset id and nonce for each encoder, so no two assets share a key and nonce.
Encoder::Encoder(const Key& siteKey, std::string_view mediaType, std::uint64_t contentLength,
                 std::uint32_t chunkSize)
    : Encoder(siteKey, mediaType, contentLength, strong::RandomBytes(kAssetIdBytes),
              strong::RandomBytes(kNonceBytes), chunkSize) {}

// Normalizes its inputs. The media type is cut to the maximum length, and becomes
// application/octet-stream when empty or not printable. The id and nonce are padded or cut to
// their fixed sizes, the chunk size is clamped, and the content length is capped. headerBytes_ is
// built once and serves both as the file's header and as every chunk's associated data.
Encoder::Encoder(const Key& siteKey, std::string_view mediaType, std::uint64_t contentLength,
                 std::string assetId, std::string nonce, std::uint32_t chunkSize) {
  header_.mediaType = std::string(mediaType.substr(0, kMaxMediaTypeLength));
  if (header_.mediaType.empty() || !PrintableAscii(header_.mediaType))
    header_.mediaType = "application/octet-stream";
  header_.assetId = std::move(assetId);
  header_.assetId.resize(kAssetIdBytes, '\0');
  header_.chunkSize = std::clamp(chunkSize, kMinChunkSize, kMaxChunkSize);
  header_.contentLength = std::min(contentLength, kMaxContentLength);
  header_.nonce = std::move(nonce);
  header_.nonce.resize(kNonceBytes, '\0');
  headerBytes_ = HeaderBytes(header_);
  header_.size = headerBytes_.size();
  Key key = AssetKey(siteKey, header_.assetId);
  auto* context = EVP_CIPHER_CTX_new();
  if (!context) CryptoFailure("EVP_CIPHER_CTX_new");
  context_ = context;
  if (EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(context, nullptr, nullptr, key.data(), nullptr) != 1)
    CryptoFailure("AES-GCM set-up");
  strong::Wipe(key.data(), key.size());
}

// Frees the cipher context and wipes any content that was added but never sealed.
Encoder::~Encoder() {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context_));
  if (!pending_.empty()) strong::Wipe(pending_.data(), pending_.size());
}

// Appends the cipher text and then the tag to `out`. nextChunk_ counts up, so chunks get nonces 0,
// 1, 2 in the order they are sealed, which is the order Decode opens them.
void Encoder::SealChunk(std::string_view plain, std::string& out) {
  // The key schedule stays; each chunk starts afresh with its own nonce.
  const std::string nonce = ChunkNonce(header_.nonce, nextChunk_++);
  auto* context = static_cast<EVP_CIPHER_CTX*>(context_);
  int written = 0;
  if (EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, Bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(context, nullptr, &written, Bytes(headerBytes_), static_cast<int>(headerBytes_.size())) != 1)
    CryptoFailure("AES-GCM set-up");
  const std::size_t at = out.size();
  out.resize(at + plain.size() + kTagBytes);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + at;
  if (EVP_EncryptUpdate(context, cipher, &written, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
      static_cast<std::size_t>(written) != plain.size())
    CryptoFailure("AES-GCM encryption");
  unsigned char none[16];
  if (EVP_EncryptFinal_ex(context, none, &written) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), cipher + plain.size()) != 1)
    CryptoFailure("AES-GCM tag");
}

// With nothing pending, whole chunks are sealed straight from `data`; any remainder waits in
// pending_. Example: chunk size 4 and 10 bytes added seal bytes 0–3 and 4–7 and leave 2 pending.
// added_ counts every byte, including any beyond the header's length.
void Encoder::Add(std::string_view data, std::string& out) {
  added_ += data.size();
  while (!data.empty()) {
    if (pending_.empty() && data.size() >= header_.chunkSize) {
      SealChunk(data.substr(0, header_.chunkSize), out);
      data.remove_prefix(header_.chunkSize);
      continue;
    }
    const std::size_t take = std::min<std::size_t>(data.size(), header_.chunkSize - pending_.size());
    pending_.append(data.substr(0, take));
    data.remove_prefix(take);
    if (pending_.size() == header_.chunkSize) {
      SealChunk(pending_, out);
      strong::Wipe(pending_.data(), pending_.size());
      pending_.clear();
    }
  }
}

// Returns false, writing nothing, when the bytes added differ from the header's content length.
// Empty content seals one empty chunk, matching ChunkCount. Content that is a whole number of
// chunks was fully sealed by Add, so nothing more goes out here.
bool Encoder::Finish(std::string& out) {
  if (added_ != header_.contentLength) return false;
  // Whole chunks went out as they filled; the last, short or empty, goes now.
  if (!pending_.empty() || header_.contentLength == 0) SealChunk(pending_, out);
  strong::Wipe(pending_.data(), pending_.size());
  pending_.clear();
  return true;
}

// The result is the header followed by the chunks. The reserve estimates one tag per default-size
// chunk.
std::string Encode(const Key& siteKey, std::string_view mediaType, std::string_view content) {
  Encoder encoder(siteKey, mediaType, content.size());
  std::string file = encoder.header();
  file.reserve(file.size() + content.size() + (content.size() / kDefaultChunkSize + 1) * kTagBytes);
  encoder.Add(content, file);
  encoder.Finish(file);
  return file;
}

// A header that does not parse gives a default Decoded. The file must be exactly EncryptedSize
// long. Chunk i is opened in place at offset i × chunkSize, and the last chunk may be short. On
// the first chunk that fails, the partial content is wiped and kNotAuthentic is returned.
Decoded Decode(const Key& siteKey, std::string_view file) {
  Decoded decoded;
  const std::optional<Header> header = ParseHeader(file);
  if (!header) return decoded;
  decoded.mediaType = header->mediaType;
  if (file.size() != EncryptedSize(*header)) {
    decoded.error = DecodeError::kWrongSize;
    return decoded;
  }
  CipherContext context;
  StartDecrypting(context, siteKey, *header);
  const std::string_view aad = file.substr(0, header->size);
  std::string content(header->contentLength, '\0');
  std::size_t in = header->size;
  const std::uint64_t chunks = ChunkCount(*header);
  for (std::uint64_t i = 0; i < chunks; ++i) {
    const std::size_t plainSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(header->chunkSize, header->contentLength - i * header->chunkSize));
    if (!OpenChunk(context.get(), ChunkNonce(header->nonce, i), aad, file.substr(in, plainSize + kTagBytes),
                   content.data() + i * header->chunkSize)) {
      strong::Wipe(content.data(), content.size());
      decoded.error = DecodeError::kNotAuthentic;
      return decoded;
    }
    in += plainSize + kTagBytes;
  }
  decoded.content = std::move(content);
  return decoded;
}

}  // namespace quorvel::asset

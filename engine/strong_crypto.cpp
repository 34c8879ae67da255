/*
 * Implements the strong format's cryptography on OpenSSL's libcrypto. It derives account secrets
 * (PBKDF2 for version 1; for version 2, PBKDF2 salted with a SHA-256 of the user ID). From a
 * secret, HMAC-SHA256 under fixed labels gives the user tag and the wrapping key. Seal and
 * PayloadSealer both produce nonce, then cipher text, then the 16-byte GCM tag; Open reads that
 * layout, and OpenPayload first undoes the base64 that PayloadSealer writes. Each library failure
 * is handed to CryptoFailure instead of being returned.
 */
#include "engine/strong_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/cipher_context.h"
#include "platform/secure_random.h"

namespace quorvel::strong {
namespace {

// A view of the same bytes as unsigned char, the type OpenSSL's calls take.
const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

void StartEncryption(EVP_CIPHER_CTX* context, const Key& key, std::string_view nonce) {
  // The cipher is chosen first, then the nonce length is set, and only then are the key and nonce
  // given. GCM needs the length before it takes a nonce that is not 12 bytes.
  if (EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(context, nullptr, nullptr, key.data(), Bytes(nonce)) != 1)
    CryptoFailure("AES-GCM set-up");
}

// Encrypts in pieces small enough for OpenSSL's int lengths.
void EncryptInPlace(EVP_CIPHER_CTX* context, unsigned char* data, std::size_t length) {
  // 1 << 30 fits OpenSSL's int lengths; a 3 GiB buffer, for example, is encrypted as three 1 GiB
  // pieces in one GCM stream.
  constexpr std::size_t kMostAtOnce = 1 << 30;
  while (length > 0) {
    const std::size_t n = std::min(length, kMostAtOnce);
    int written = 0;
    if (EVP_EncryptUpdate(context, data, &written, data, static_cast<int>(n)) != 1 ||
        static_cast<std::size_t>(written) != n)
      CryptoFailure("AES-GCM encryption");
    data += n;
    length -= n;
  }
}

void FinishEncryption(EVP_CIPHER_CTX* context, unsigned char* tag) {
  // For GCM, the final call writes no cipher text; this buffer only satisfies the call's
  // signature.
  unsigned char none[16];
  int written = 0;
  if (EVP_EncryptFinal_ex(context, none, &written) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1)
    CryptoFailure("AES-GCM tag");
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC returns null on failure. For SHA-256, `length` comes back as 32.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), Bytes(message), message.size(), digest, &length))
    CryptoFailure("HMAC-SHA256");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

Key KeyOf(std::string_view bytes) {
  Key key{};
  // At most kKeyBytes are copied, and a shorter input leaves zeros behind. HMAC-SHA256 output is
  // exactly 32 bytes, so the callers here fill the whole key.
  std::memcpy(key.data(), bytes.data(), std::min(bytes.size(), key.size()));
  return key;
}

}  // namespace

std::string RandomBytes(std::size_t size) {
  std::string bytes(size, '\0');
  platform::FillRandomBytes(bytes.data(), size);
  return bytes;
}

Key RandomKey() {
  Key key;
  platform::FillRandomBytes(key.data(), key.size());
  return key;
}

std::string UserTag(std::string_view runSalt, std::string_view userId) {
  return HmacSha256(runSalt, userId);
}

Key DeriveKey(std::string_view password, std::string_view runSalt, std::string_view userTag,
              std::uint32_t iterations) {
  std::string salt;
  salt.reserve(runSalt.size() + userTag.size());
  // The version 1 salt is the run salt followed by the user tag, so each account in a run gets its
  // own PBKDF2 salt.
  salt.append(runSalt).append(userTag);
  Key key;
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1)
    CryptoFailure("PBKDF2");
  return key;
}

Key AccountSecret(std::string_view userId, std::string_view password, std::string_view runSalt,
                  std::uint32_t iterations) {
  unsigned char idHash[SHA256_DIGEST_LENGTH];
  // Version 2 puts SHA-256 of the user ID where version 1 puts the HMAC user tag, so the salt is
  // the run salt followed by a 32-byte hash of the ID.
  if (!SHA256(Bytes(userId), userId.size(), idHash)) CryptoFailure("SHA-256");
  return DeriveKey(password, runSalt, std::string_view(reinterpret_cast<const char*>(idHash), sizeof idHash),
                   iterations);
}

Key LinkSecret(const Key& linkKey, std::string_view runSalt) {
  // The fixed label keeps a link secret apart from the file's other HMACs. Adding the run salt
  // makes one link key give a different secret in every run.
  std::string message = "share link";
  message.append(runSalt);
  return KeyOf(HmacSha256(BytesOf(linkKey), message));
}

AccountKeys KeysOf(const Key& secret) {
  // Two HMACs of one secret under different labels give the tag and the wrapping key; knowing one
  // does not give the other.
  return {HmacSha256(BytesOf(secret), "user tag"), KeyOf(HmacSha256(BytesOf(secret), "wrapping key"))};
}

std::string KeptSecretCheck(const Key& secret, std::string_view userId, std::string_view password) {
  // The length prefix keeps splits apart: ID "ab" with password "c" gives "kept key2:abc", while
  // ID "a" with password "bc" gives "kept key1:abc".
  std::string message = "kept key" + std::to_string(userId.size()) + ':';
  message += userId;
  message += password;
  std::string check = HmacSha256(BytesOf(secret), message);
  // The message holds the password, so it is cleared before it is freed.
  Wipe(message.data(), message.size());
  return check;
}

std::string Seal(const Key& key, std::string_view nonce, std::string_view plain) {
  CipherContext context;
  StartEncryption(context.get(), key, nonce);
  std::string sealed;
  sealed.reserve(nonce.size() + plain.size() + kTagBytes);
  sealed.append(nonce).append(plain);
  // Only the plain part is encrypted; the nonce in front stays in clear so Open can read it.
  EncryptInPlace(context.get(), reinterpret_cast<unsigned char*>(sealed.data()) + nonce.size(), plain.size());
  unsigned char tag[kTagBytes];
  FinishEncryption(context.get(), tag);
  sealed.append(reinterpret_cast<const char*>(tag), kTagBytes);
  return sealed;
}

std::optional<std::string> Open(const Key& key, std::string_view sealed) {
  // The shortest sealed text is 28 bytes: a 12-byte nonce and a 16-byte tag around an empty plain
  // text.
  if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  const std::string_view nonce = sealed.substr(0, kNonceBytes);
  const std::string_view cipherText = sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
  // The tag is copied because EVP_CTRL_GCM_SET_TAG takes a writable pointer.
  std::string tag(sealed.substr(sealed.size() - kTagBytes));
  CipherContext context;
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), Bytes(nonce)) != 1)
    CryptoFailure("AES-GCM set-up");
  std::string plain(cipherText.size(), '\0');
  constexpr std::size_t kMostAtOnce = 1 << 30;
  for (std::size_t at = 0; at < cipherText.size();) {
    const std::size_t n = std::min(cipherText.size() - at, kMostAtOnce);
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + at, &written,
                          Bytes(cipherText) + at, static_cast<int>(n)) != 1)
      return std::nullopt;
    at += n;
  }
  unsigned char none[16];
  int written = 0;
  // The tag must be set before the final call, which is where GCM checks it.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), none, &written) != 1) {
    // Nothing of an unauthenticated plain text leaves here.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

PayloadSealer::PayloadSealer(const Key& contentKey, std::string_view nonce)
    : context_(EVP_CIPHER_CTX_new()), nonce_(nonce) {
  if (!context_) CryptoFailure("EVP_CIPHER_CTX_new");
  StartEncryption(static_cast<EVP_CIPHER_CTX*>(context_), contentKey, nonce);
}

PayloadSealer::~PayloadSealer() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context_)); }

std::size_t PayloadSealer::Start(char* out) {
  // The nonce is written once, by whichever of Seal or Finish comes first; later calls write
  // nothing here.
  if (started_) return 0;
  started_ = true;
  // The nonce goes through `carry_` like the cipher text, so nonce, cipher text and tag come out
  // as one continuous base64 text.
  return carry_.Encode(Bytes(nonce_), nonce_.size(), out, Base64Groups);
}

std::size_t PayloadSealer::Seal(unsigned char* data, std::size_t length, char* out) {
  const std::size_t written = Start(out);
  EncryptInPlace(static_cast<EVP_CIPHER_CTX*>(context_), data, length);
  // The caller's buffer is overwritten with cipher text before it is encoded.
  return written + carry_.Encode(data, length, out + written, Base64Groups);
}

std::size_t PayloadSealer::Finish(char* out) {
  std::size_t written = Start(out);
  unsigned char tag[kTagBytes];
  FinishEncryption(static_cast<EVP_CIPHER_CTX*>(context_), tag);
  written += carry_.Encode(tag, kTagBytes, out + written, Base64Groups);
  // Bytes still held in `carry_` are written out only here, at the very end.
  written += Base64Rest(carry_.held(), carry_.heldCount(), out + written);
  carry_.Clear();
  return written;
}

std::string SealPayload(const Key& contentKey, std::string_view nonce, std::string_view content) {
  PayloadSealer sealer(contentKey, nonce);
  // The content is copied because Seal encrypts in place and `content` is read-only.
  std::string bytes(content);
  // For 100 bytes of content, the buffer is MaxOutput(100) = 156 plus kMaxFinish = 44, which is
  // 200 characters. The payload is 12 + 100 + 16 = 128 bytes, or 172 base64 characters.
  std::string text(PayloadSealer::MaxOutput(bytes.size()) + PayloadSealer::kMaxFinish, '\0');
  std::size_t n = sealer.Seal(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data());
  n += sealer.Finish(text.data() + n);
  text.resize(n);
  return text;
}

std::optional<std::string> OpenPayload(const Key& contentKey, std::string_view payloadText) {
  std::optional<std::string> sealed = FromBase64(payloadText);
  if (!sealed) return std::nullopt;
  return Open(contentKey, *sealed);
}

void Wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

bool SameBytes(std::string_view a, std::string_view b) {
  // Only the length is compared in the ordinary way; the bytes are compared in constant time.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorvel::strong

// The cryptography of the strong page format, on OpenSSL's libcrypto: the
// random source, the account secrets and the keys they give, AES-256-GCM
// sealing of a content key or of a whole payload, and the clearing and
// comparing of secrets. strong_format.h says how a page carries the results.
// A failure of the library aborts the process: carrying on would write
// pages under guessable or missing keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base64_codecs.h"

namespace quorvel::strong {

inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kUserTagBytes = 32;
// nonce + encrypted content key + tag.
inline constexpr std::size_t kWrappedKeyBytes = kNonceBytes + kKeyBytes + kTagBytes;

using Key = std::array<unsigned char, kKeyBytes>;

inline std::string_view BytesOf(const Key& key) { return {reinterpret_cast<const char*>(key.data()), key.size()}; }

// `size` bytes from the core's one random source (platform/secure_random.h).
std::string RandomBytes(std::size_t size);
Key RandomKey();

// Overwrites a secret the optimiser cannot skip; compares two in a time
// that does not depend on where they differ.
void Wipe(void* data, std::size_t size);
bool SameBytes(std::string_view a, std::string_view b);

// Version 2. The stretched secret of a password account, and the secret
// of a share link (no stretching: its key is random).
Key AccountSecret(std::string_view userId, std::string_view password, std::string_view runSalt,
                  std::uint32_t iterations);
Key LinkSecret(const Key& linkKey, std::string_view runSalt);

// What a secret gives: the tag the page lists the account under, and the
// key that wraps the account's copy of each content key.
struct AccountKeys {
  std::string userTag;  // kUserTagBytes
  Key wrappingKey;
};
AccountKeys KeysOf(const Key& secret);

// What a kept secret is checked against before a later run uses it again:
// HMAC-SHA256(key = secret, "kept key" + the user ID's length + ':' + user
// ID + password), kKeyBytes. It matches only the user ID and password the
// secret was stretched from, and says nothing of them without the secret.
std::string KeptSecretCheck(const Key& secret, std::string_view userId, std::string_view password);

// Version 1, for reading older pages. HMAC-SHA256(key = run salt, user
// ID): how such a page names an account.
std::string UserTag(std::string_view runSalt, std::string_view userId);

// Version 1: PBKDF2-HMAC-SHA256(password, run salt + user tag,
// iterations), the account's wrapping key.
Key DeriveKey(std::string_view password, std::string_view runSalt, std::string_view userTag,
              std::uint32_t iterations);

// AES-256-GCM: `nonce` + cipher text + tag.
std::string Seal(const Key& key, std::string_view nonce, std::string_view plain);
// The plain text of a Seal result, or nothing when the key is wrong or the
// bytes were changed.
std::optional<std::string> Open(const Key& key, std::string_view sealed);

// Encrypts content given in pieces into the payload text, the base64 of a
// Seal result: the characters written for the pieces, followed by
// Finish(), are the whole payload.
class PayloadSealer {
 public:
  PayloadSealer(const Key& contentKey, std::string_view nonce);
  ~PayloadSealer();
  PayloadSealer(const PayloadSealer&) = delete;
  PayloadSealer& operator=(const PayloadSealer&) = delete;

  // The most characters Seal writes for `length` more bytes, and Finish.
  static constexpr std::size_t MaxOutput(std::size_t length) { return (length + kNonceBytes + 2) / 3 * 4 + 4; }
  // Finish writes the nonce too when nothing was sealed before.
  static constexpr std::size_t kMaxFinish = (kNonceBytes + kTagBytes + 2 + 2) / 3 * 4 + 4;

  // Encrypts `data` in place and writes the characters that are complete.
  std::size_t Seal(unsigned char* data, std::size_t length, char* out);
  std::size_t Finish(char* out);

 private:
  std::size_t Start(char* out);

  void* context_;  // EVP_CIPHER_CTX
  std::string nonce_;
  bool started_ = false;
  GroupCarry carry_;
};

// The whole payload text of `content` (PayloadSealer over one piece).
std::string SealPayload(const Key& contentKey, std::string_view nonce, std::string_view content);
// The content of a payload text, or nothing when it is not base64, the key
// is wrong or the payload was changed.
std::optional<std::string> OpenPayload(const Key& contentKey, std::string_view payloadText);

}  // namespace quorvel::strong

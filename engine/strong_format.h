// The strong page format, for pages that must resist someone who has the
// files: each file's content is encrypted with AES-256-GCM under a random
// key of its own, and each account gets a copy of that key wrapped (again
// with AES-256-GCM) under a key derived from its password with
// PBKDF2-HMAC-SHA256 and a random salt drawn once per lock run. User IDs
// appear only as salted hashes. Built on OpenSSL's libcrypto; the page
// templates' script inverts it with the browser's Web Crypto.
//
// What a strong page carries:
//   at "%users" the credential table, one script expression:
//     {"strong":1,"kdf":"PBKDF2-SHA256","iterations":N,"cipher":"AES-256-GCM",
//      "salt":"<base64 of 16 bytes>","accounts":[["<user tag>","<wrapped key>"],...]}
//     (on one line), where for each account
//       user tag    = base64 HMAC-SHA256(key = salt, user ID)
//       derived key = PBKDF2-HMAC-SHA256(password, salt + user tag bytes, N, 32 bytes)
//       wrapped key = base64(nonce(12) + AES-256-GCM(derived key, nonce, content key) + tag(16))
//   at "%res" the payload: base64(nonce(12) + AES-256-GCM(content key, nonce, content) + tag(16)).
// All base64 is the standard alphabet with padding. User IDs and passwords
// are taken as the bytes the tool holds (UTF-8).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::strong {

// PBKDF2 iterations: the default follows current guidance for
// PBKDF2-HMAC-SHA256; fewer than the minimum are refused, and more than the
// maximum would keep visitors waiting for many seconds.
inline constexpr std::uint32_t kDefaultIterations = 600'000;
inline constexpr std::uint32_t kMinIterations = 100'000;
inline constexpr std::uint32_t kMaxIterations = 10'000'000;

inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kUserTagBytes = 32;
// nonce + encrypted content key + tag.
inline constexpr std::size_t kWrappedKeyBytes = kNonceBytes + kKeyBytes + kTagBytes;

using Key = std::array<unsigned char, kKeyBytes>;

// The iterations a lock run uses for the option value `configured`: 0
// means the default.
inline std::uint32_t EffectiveIterations(std::uint32_t configured) {
  return configured == 0 ? kDefaultIterations : configured;
}
inline bool IterationsAllowed(std::uint32_t iterations) {
  return iterations >= kMinIterations && iterations <= kMaxIterations;
}

// `size` bytes from OpenSSL's random generator. Aborts the process if it
// fails, because carrying on would produce guessable keys.
std::string RandomBytes(std::size_t size);
Key RandomKey();

// Standard base64 with padding; FromBase64 refuses anything else.
std::string Base64(std::string_view bytes);
std::optional<std::string> FromBase64(std::string_view text);
// The URL-safe alphabet without padding, for link fragments.
std::string Base64Url(std::string_view bytes);
std::optional<std::string> FromBase64Url(std::string_view text);

// HMAC-SHA256(key = run salt, user ID): how a page names an account.
std::string UserTag(std::string_view runSalt, std::string_view userId);

// PBKDF2-HMAC-SHA256(password, run salt + user tag, iterations): the key
// that wraps the account's copy of each content key.
Key DeriveKey(std::string_view password, std::string_view runSalt, std::string_view userTag,
              std::uint32_t iterations);

// AES-256-GCM: `nonce` + cipher text + tag.
std::string Seal(const Key& key, std::string_view nonce, std::string_view plain);
// The plain text of a Seal result, or nothing when the key is wrong or the
// bytes were changed.
std::optional<std::string> Open(const Key& key, std::string_view sealed);

// The accounts of one lock run with their derived keys: derived once per
// run (the costly part), used for the table of every page.
class StrongAccounts {
 public:
  struct Credentials {
    std::string userId;
    std::string password;
  };

  // Draws a run salt and derives every account's key on up to `threads`
  // threads, the calling one included (0: one per core this process may
  // run on, as a run's file workers). Only the calling thread calls
  // `cancelled` (between accounts; nothing is returned when it says yes)
  // and `progress` (with the number of keys derived so far).
  static std::optional<StrongAccounts> Derive(const std::vector<Credentials>& accounts, std::uint32_t iterations,
                                              const std::function<bool()>& cancelled = {},
                                              const std::function<void(std::size_t)>& progress = {},
                                              std::size_t threads = 0);
  // The same with a given salt (kSaltBytes), for reproducible pages.
  static std::optional<StrongAccounts> DeriveWithSalt(const std::vector<Credentials>& accounts,
                                                      std::uint32_t iterations, std::string salt,
                                                      const std::function<bool()>& cancelled = {},
                                                      const std::function<void(std::size_t)>& progress = {},
                                                      std::size_t threads = 0);

  // The credential table for one file's content key, each account's copy
  // wrapped under a fresh nonce.
  std::string TableFor(const Key& contentKey) const;

  const std::string& salt() const { return salt_; }
  std::uint32_t iterations() const { return iterations_; }
  std::size_t size() const { return accounts_.size(); }

 private:
  struct Account {
    std::string userTag;
    Key derivedKey;
  };
  std::string salt_;
  std::uint32_t iterations_ = kDefaultIterations;
  std::vector<Account> accounts_;
};

// Encrypts content given in pieces into the payload text: the base64
// characters written for the pieces, followed by Finish(), are the whole
// payload.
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
  std::size_t Encode(const unsigned char* data, std::size_t length, char* out);

  void* context_;  // EVP_CIPHER_CTX
  std::string nonce_;
  bool started_ = false;
  unsigned char carry_[3] = {0, 0, 0};
  std::size_t carried_ = 0;
};

// The whole payload text of `content` (PayloadSealer over one piece).
std::string SealPayload(const Key& contentKey, std::string_view nonce, std::string_view content);
// The content of a payload text, or nothing when it is not base64, the key
// is wrong or the payload was changed.
std::optional<std::string> OpenPayload(const Key& contentKey, std::string_view payloadText);

// A credential table read back from a page.
struct StrongTable {
  std::uint32_t iterations = 0;
  std::string salt;
  struct Entry {
    std::string userTag;
    std::string wrappedKey;  // kWrappedKeyBytes
  };
  std::vector<Entry> entries;
  // Where the table text lies in the page.
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The fixed texts of a strong table: the opening every one starts with,
// whatever the page around it, then after the iteration count the cipher
// and salt, then the accounts.
inline constexpr std::string_view kTableOpening = "{\"strong\":1,\"kdf\":\"PBKDF2-SHA256\",\"iterations\":";
inline constexpr std::string_view kTableCipherAndSalt = ",\"cipher\":\"AES-256-GCM\",\"salt\":";
inline constexpr std::string_view kTableAccountsOpening = ",\"accounts\":[";
// The longest text TableStartsAt reads: up to the first account's wrapped
// key, with a count of nine digits.
inline constexpr std::size_t kTableSignatureMaxLength = kTableOpening.size() + 9 + kTableCipherAndSalt.size() +
                                                        (kSaltBytes + 2) / 3 * 4 + 2 + kTableAccountsOpening.size() +
                                                        1 + (kUserTagBytes + 2) / 3 * 4 + 2 + 1 +
                                                        (kWrappedKeyBytes + 2) / 3 * 4 + 2;

// The first well-formed strong credential table in `page`, or nothing.
// Iterations from 1 to kMaxIterations are read (pages are written with at
// least kMinIterations).
std::optional<StrongTable> FindStrongTable(std::string_view page);

// Whether a whole table entry starts at `text` (which begins with
// kTableOpening): a cheap test for recognising our pages.
bool TableStartsAt(std::string_view text);

// What one account opens: its tag, its derived key and the content key.
struct StrongLogin {
  std::string userTag;
  Key derivedKey;
  Key contentKey;
};

// Checks a user ID and password against the table. Nothing for a wrong user
// ID or a wrong password alike; both cost one key derivation.
std::optional<StrongLogin> LogIn(const StrongTable& table, std::string_view userId, std::string_view password);
// The content key for an account's tag and derived key (a share link).
std::optional<Key> UnwrapContentKey(const StrongTable& table, std::string_view userTag, const Key& derivedKey);

// The fragment of a share link, "qv-key=" + base64url(user tag + derived
// key), without the '#'.
std::string ShareFragment(std::string_view userTag, const Key& derivedKey);

}  // namespace quorvel::strong

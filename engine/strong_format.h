// The strong page format, for pages that must resist someone who has the
// files: each file's content is encrypted with AES-256-GCM under a random
// key of its own, and each account gets a copy of that key wrapped (again
// with AES-256-GCM) under a key of the account's. Password accounts derive
// theirs with PBKDF2-HMAC-SHA256 and a random salt (drawn for a run, or
// the one kept with the project's stretched keys: see KeptKeys);
// share-link accounts hold a random 256-bit link key, which needs no
// stretching. The page templates' script inverts it with the browser's Web
// Crypto. The primitives are in strong_crypto.h; this file holds what a
// page carries (the table, written and read), logins and link fragments.
//
// What a strong page carries:
//   at "%users" the credential table, one script expression:
//     {"strong":2,"kdf":"PBKDF2-SHA256","iterations":N,"cipher":"AES-256-GCM",
//      "salt":"<base64 of 16 bytes>","accounts":[["<user tag>","<wrapped key>"],...]}
//     (on one line), where for each account
//       secret      = PBKDF2-HMAC-SHA256(password, salt + SHA-256(user ID), N, 32 bytes)
//                     for a password account,
//                     HMAC-SHA256(key = link key, "share link" + salt) for a link
//       user tag    = base64 HMAC-SHA256(key = secret, "user tag")
//       wrapping key = HMAC-SHA256(key = secret, "wrapping key")
//       wrapped key = base64(nonce(12) + AES-256-GCM(wrapping key, nonce, content key) + tag(16))
//     so a user ID is confirmed only together with its password, at the
//     cost of one key derivation per guess, and a link's entry looks like
//     any other.
//   at "%res" the payload: base64(nonce(12) + AES-256-GCM(content key, nonce, content) + tag(16)).
// A page of a run that protects the site's assets too carries one more
// member after the accounts, so that a login reaches the assets:
//     ,"site":"<base64 of nonce(12) + AES-256-GCM(content key, nonce,
//               site key (32) + worker path) + tag(16)>"
//   where the worker path is the address of the folder's asset service
//   worker script relative to the page ("qv-asset-worker.js",
//   "../../qv-asset-worker.js"), UTF-8; the script's folder is the
//   worker's scope. Only holders of the page's content key read either.
//   Tables without it (every page of a run without assets, and all pages
//   locked before it existed) are read as before.
// Tables of version 1, which earlier runs wrote, are still read: there
//       user tag    = base64 HMAC-SHA256(key = salt, user ID)
//       wrapping key = PBKDF2-HMAC-SHA256(password, salt + user tag bytes, N, 32 bytes)
// All base64 is the standard alphabet with padding. User IDs and passwords
// are taken as the bytes the tool holds (UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/strong_crypto.h"

namespace quorvel::strong {

// PBKDF2 iterations: the default follows current guidance for
// PBKDF2-HMAC-SHA256; fewer than the minimum are refused, and more than the
// maximum would keep visitors waiting for many seconds. A page that asks
// for a count outside the range has been changed since it was locked, and
// is not opened.
inline constexpr std::uint32_t kDefaultIterations = 600'000;
inline constexpr std::uint32_t kMinIterations = 100'000;
inline constexpr std::uint32_t kMaxIterations = 10'000'000;

// The table version lock runs write; 1 is still read.
inline constexpr int kTableVersion = 2;

// The iterations a lock run uses for the option value `configured`: 0
// means the default.
inline std::uint32_t EffectiveIterations(std::uint32_t configured) {
  return configured == 0 ? kDefaultIterations : configured;
}
inline bool IterationsAllowed(std::uint32_t iterations) {
  return iterations >= kMinIterations && iterations <= kMaxIterations;
}

// The codecs the format's texts are written in, under the format's name.
using ::quorvel::Base64;
using ::quorvel::Base64Url;
using ::quorvel::FromBase64;
using ::quorvel::FromBase64Url;

// The stretched secrets of a project's password accounts, kept from one
// lock run to the next (a project file saves them beside the passwords) so
// that locking the same accounts again stretches no key. A kept secret is
// used again only under the same salt and iteration count, for the same
// user ID and password (its check says so); any change stretches anew.
struct KeptKeys {
  std::string salt;  // kSaltBytes; empty: nothing kept
  std::uint32_t iterations = 0;
  struct Account {
    std::string userId;
    Key secret{};
    std::string check;  // KeptSecretCheck(secret, user ID, password)

    bool operator==(const Account&) const = default;
  };
  std::vector<Account> accounts;

  bool operator==(const KeptKeys&) const = default;
};

// What a login reaches besides the page: the run's site key and where the
// folder's service worker script is, relative to the page.
struct SiteAccess {
  Key siteKey{};
  std::string workerPath;

  bool operator==(const SiteAccess&) const = default;
};
// The longest worker path a page carries.
inline constexpr std::size_t kMaxWorkerPathBytes = 2048;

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

  // The same under the salt of `kept` when it was kept for `iterations`
  // (else a new salt), taking each account's kept secret whose check
  // matches and stretching the others only. `progress` gets the number
  // stretched so far and the number to stretch, first (0, n) before the
  // first one when there is any. Afterwards `kept` holds the secrets of
  // exactly `accounts`; when cancelled, nothing is returned and `kept` also
  // keeps those stretched before the cancel, so no work is lost.
  static std::optional<StrongAccounts> DeriveKeeping(
      const std::vector<Credentials>& accounts, std::uint32_t iterations, KeptKeys& kept,
      const std::function<bool()>& cancelled = {},
      const std::function<void(std::size_t stretched, std::size_t toStretch)>& progress = {},
      std::size_t threads = 0);

  // Adds one account per share link, after the password accounts.
  void AddLinks(const std::vector<Key>& linkKeys);

  // The credential table for one file's content key, each account's copy
  // wrapped under a fresh nonce; with `site`, its site member sealed under
  // the content key too. A worker path that is empty or longer than
  // kMaxWorkerPathBytes is a caller's fault: the member is left out.
  std::string TableFor(const Key& contentKey, const SiteAccess* site = nullptr) const;

  const std::string& salt() const { return salt_; }
  std::uint32_t iterations() const { return iterations_; }
  std::size_t size() const { return accounts_.size(); }
  // How many of the keys were stretched for this run (not taken as kept).
  std::size_t stretched() const { return stretched_; }

 private:
  std::string salt_;
  std::uint32_t iterations_ = kDefaultIterations;
  std::vector<AccountKeys> accounts_;
  std::size_t stretched_ = 0;
};

// A credential table read back from a page.
struct StrongTable {
  int version = kTableVersion;
  std::uint32_t iterations = 0;
  std::string salt;
  struct Entry {
    std::string userTag;
    std::string wrappedKey;  // kWrappedKeyBytes
  };
  std::vector<Entry> entries;
  // The sealed site member (nonce + cipher text + tag), empty without one.
  std::string sealedSite;
  // Where the table text lies in the page.
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The fixed texts of a strong table: the opening every one starts with,
// whatever the page around it, then the version digit, the key derivation
// and after the iteration count the cipher and salt, then the accounts.
inline constexpr std::string_view kTableOpening = "{\"strong\":";
inline constexpr std::string_view kTableKdf = ",\"kdf\":\"PBKDF2-SHA256\",\"iterations\":";
inline constexpr std::string_view kTableCipherAndSalt = ",\"cipher\":\"AES-256-GCM\",\"salt\":";
inline constexpr std::string_view kTableAccountsOpening = ",\"accounts\":[";
inline constexpr std::string_view kTableSiteOpening = ",\"site\":";
// The longest text TableStartsAt reads: up to the first account's wrapped
// key, with a count of nine digits.
inline constexpr std::size_t kTableSignatureMaxLength = kTableOpening.size() + 1 + kTableKdf.size() + 9 +
                                                        kTableCipherAndSalt.size() + (kSaltBytes + 2) / 3 * 4 + 2 +
                                                        kTableAccountsOpening.size() + 1 +
                                                        (kUserTagBytes + 2) / 3 * 4 + 2 + 1 +
                                                        (kWrappedKeyBytes + 2) / 3 * 4 + 2;

// The first well-formed strong credential table in `page` (version 1 or
// 2), or nothing. Iterations from 1 to kMaxIterations are read: whether a
// page may be opened with its count is IterationsAllowed's to say.
std::optional<StrongTable> FindStrongTable(std::string_view page);

// Whether a whole table entry starts at `text` (which begins with
// kTableOpening): a cheap test for recognising our pages.
bool TableStartsAt(std::string_view text);

// What one account opens: its tag, its wrapping key and the content key.
struct StrongLogin {
  std::string userTag;
  Key derivedKey;  // the wrapping key
  Key contentKey;
};

// Checks a user ID and password against the table, of either version.
// Nothing for a wrong user ID or a wrong password alike; both cost one key
// derivation.
std::optional<StrongLogin> LogIn(const StrongTable& table, std::string_view userId, std::string_view password);
// The content key for an account's tag and wrapping key.
std::optional<Key> UnwrapContentKey(const StrongTable& table, std::string_view userTag, const Key& derivedKey);
// The content key a share link's key opens (version 2 tables), or nothing.
std::optional<Key> OpenWithLink(const StrongTable& table, const Key& linkKey);

// The site key and worker path a table's site member holds, opened with
// the page's content key; nothing when the table has none, the key is not
// the page's, or the member was changed.
std::optional<SiteAccess> OpenSite(const StrongTable& table, const Key& contentKey);

// The fragment of an account's link, "qv-key=" + base64url(user tag +
// wrapping key), without the '#'.
std::string ShareFragment(std::string_view userTag, const Key& derivedKey);
// The fragment of a share link, "qv-link=" + base64url(link key).
std::string LinkFragment(const Key& linkKey);

}  // namespace quorvel::strong

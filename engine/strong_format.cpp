/*
 * Writes and reads the account table of a strong page. StrongAccounts derives one user tag and
 * wrapping key per account, from a fresh salt, a given salt, or secrets kept from an earlier run.
 * AddLinks appends share links to those accounts, and TableFor writes a table that wraps the
 * content key once for each account, with an optional sealed site member. On the reading side,
 * FindStrongTable finds and parses a table, LogIn or OpenWithLink derive the reader's keys,
 * UnwrapContentKey opens the matching entry, and OpenSite opens the site member with the content
 * key. The table is a fixed sequence: opening, version digit, iterations, salt, account entries,
 * optional site member, then '}'.
 */
#include "engine/strong_format.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/file_workers.h"
#include "engine/text_scan.h"

namespace quorvel::strong {
namespace {

// '=' is allowed so that padded base64 passes the character check.
bool IsBase64Char(char c) { return IsSixBitChar(c) || c == '='; }

// A base64 text of exactly `bytes` bytes, in quotes.
std::optional<std::string> QuotedBase64(std::string_view text, std::size_t& at, std::size_t bytes) {
  // Parsing works on a copy, so `at` moves only when the whole quoted value is good.
  std::size_t from = at;
  if (!TakeLiteral(text, from, "\"") || !TakeRun(text, from, Base64Length(bytes), IsBase64Char) ||
      !TakeLiteral(text, from, "\""))
    return std::nullopt;
  std::optional<std::string> decoded = FromBase64(text.substr(at + 1, Base64Length(bytes)));
  // The decoded length is checked as well, since a text of the right width can still decode to
  // fewer bytes.
  if (!decoded || decoded->size() != bytes) return std::nullopt;
  at = from;
  return decoded;
}

// The sealed site member: nonce, site key and a worker path of at least
// one byte, tag.
constexpr std::size_t kMinSealedSite = kNonceBytes + kKeyBytes + 1 + kTagBytes;
// The site member holds nonce, site key, 1 to kMaxWorkerPathBytes of worker path, and tag.
constexpr std::size_t kMaxSealedSite = kNonceBytes + kKeyBytes + kMaxWorkerPathBytes + kTagBytes;

// A quoted base64 text of `minBytes` to `maxBytes` bytes.
std::optional<std::string> QuotedBase64Run(std::string_view text, std::size_t& at, std::size_t minBytes,
                                           std::size_t maxBytes) {
  std::size_t from = at;
  if (!TakeLiteral(text, from, "\"")) return std::nullopt;
  const std::size_t start = from;
  const std::size_t limit = Base64Length(maxBytes);
  while (from < text.size() && from - start <= limit && IsBase64Char(text[from])) ++from;
  const std::size_t length = from - start;
  if (length > limit || !TakeLiteral(text, from, "\"")) return std::nullopt;
  std::optional<std::string> decoded = FromBase64(text.substr(start, length));
  if (!decoded || decoded->size() < minBytes || decoded->size() > maxBytes) return std::nullopt;
  at = from;
  return decoded;
}

// The version digit after kTableOpening: 1 or 2.
bool Version(std::string_view text, std::size_t& at, int& version) {
  // The version is a single digit; "12" would read as version 1 followed by a '2' that kTableKdf
  // does not match.
  if (at >= text.size() || (text[at] != '1' && text[at] != '2')) return false;
  version = text[at++] - '0';
  return true;
}

// The table that starts at `at` (with kTableOpening), its end in `end`.
std::optional<StrongTable> ParseTable(std::string_view page, std::size_t at) {
  StrongTable table;
  table.begin = at;
  if (!TakeLiteral(page, at, kTableOpening) || !Version(page, at, table.version) ||
      !TakeLiteral(page, at, kTableKdf))
    return std::nullopt;
  std::uint64_t iterations = 0;
  std::size_t digits = 0;
  // At most 9 digits are read, so the value fits before the range check. For example,
  // "10000000000" stops after 9 digits, and the next literal then fails on the digit that follows.
  for (; at < page.size() && page[at] >= '0' && page[at] <= '9' && digits < 9; ++at, ++digits)
    iterations = iterations * 10 + static_cast<unsigned>(page[at] - '0');
  // A leading zero is refused, so "0100" fails, as does zero itself.
  if (digits == 0 || page[at - digits] == '0' || iterations > kMaxIterations) return std::nullopt;
  table.iterations = static_cast<std::uint32_t>(iterations);
  if (!TakeLiteral(page, at, kTableCipherAndSalt)) return std::nullopt;
  std::optional<std::string> salt = QuotedBase64(page, at, kSaltBytes);
  if (!salt || !TakeLiteral(page, at, kTableAccountsOpening)) return std::nullopt;
  table.salt = std::move(*salt);
  // The do-while requires at least one entry, so an empty account list "[]" is refused.
  do {
    StrongTable::Entry entry;
    std::optional<std::string> tag, wrapped;
    if (!TakeLiteral(page, at, "[") || !(tag = QuotedBase64(page, at, kUserTagBytes)) ||
        !TakeLiteral(page, at, ",") || !(wrapped = QuotedBase64(page, at, kWrappedKeyBytes)) ||
        !TakeLiteral(page, at, "]"))
      return std::nullopt;
    table.entries.push_back({std::move(*tag), std::move(*wrapped)});
  } while (TakeLiteral(page, at, ","));
  if (!TakeLiteral(page, at, "]")) return std::nullopt;
  // The site member is optional; without it, `sealedSite` stays empty.
  if (TakeLiteral(page, at, kTableSiteOpening)) {
    std::optional<std::string> sealed = QuotedBase64Run(page, at, kMinSealedSite, kMaxSealedSite);
    if (!sealed) return std::nullopt;
    table.sealedSite = std::move(*sealed);
  }
  if (!TakeLiteral(page, at, "}")) return std::nullopt;
  // `end` points just past the closing '}'.
  table.end = at;
  return table;
}

void AppendQuoted(std::string& out, std::string_view bytes) {
  out += '"';
  out += Base64(bytes);
  out += '"';
}

}  // namespace

std::optional<StrongAccounts> StrongAccounts::Derive(const std::vector<Credentials>& accounts,
                                                     std::uint32_t iterations,
                                                     const std::function<bool()>& cancelled,
                                                     const std::function<void(std::size_t)>& progress,
                                                     std::size_t threads) {
  return DeriveWithSalt(accounts, iterations, RandomBytes(kSaltBytes), cancelled, progress, threads);
}

std::optional<StrongAccounts> StrongAccounts::DeriveWithSalt(const std::vector<Credentials>& accounts,
                                                             std::uint32_t iterations, std::string salt,
                                                             const std::function<bool()>& cancelled,
                                                             const std::function<void(std::size_t)>& progress,
                                                             std::size_t threads) {
  StrongAccounts prepared;
  prepared.salt_ = std::move(salt);
  prepared.iterations_ = iterations;
  // Slots are made beforehand so that each worker writes only its own index k.
  prepared.accounts_.resize(accounts.size());

  // Each derivation takes a good fraction of a second: share them out over
  // the threads allowed.
  const bool finished = ShareOut(
      accounts.size(), threads,
      [&](std::size_t k) {
        Key secret = AccountSecret(accounts[k].userId, accounts[k].password, prepared.salt_, iterations);
        prepared.accounts_[k] = KeysOf(secret);
        Wipe(secret.data(), secret.size());
      },
      cancelled, progress);
  // If the derivation is cancelled, nothing is returned, and keys already derived are dropped.
  if (!finished) return std::nullopt;
  prepared.stretched_ = accounts.size();
  return prepared;
}

std::optional<StrongAccounts> StrongAccounts::DeriveKeeping(
    const std::vector<Credentials>& accounts, std::uint32_t iterations, KeptKeys& kept,
    const std::function<bool()>& cancelled, const std::function<void(std::size_t, std::size_t)>& progress,
    std::size_t threads) {
  StrongAccounts prepared;
  // Kept secrets are used only under the same salt and iteration count; otherwise a new salt is
  // drawn and every account is stretched.
  const bool saltKept = kept.salt.size() == kSaltBytes && kept.iterations == iterations;
  prepared.salt_ = saltKept ? kept.salt : RandomBytes(kSaltBytes);
  prepared.iterations_ = iterations;

  // Several kept secrets may share a user ID: the check picks the one made
  // from this password.
  std::unordered_multimap<std::string_view, const KeptKeys::Account*> keptOf;
  if (saltKept) {
    // The map holds views into `kept`, which stays unchanged until it is replaced below, after the
    // last lookup.
    for (const KeptKeys::Account& account : kept.accounts) keptOf.emplace(account.userId, &account);
  }
  std::vector<Key> secrets(accounts.size());
  std::vector<char> have(accounts.size(), 0);
  std::vector<std::size_t> toStretch;
  for (std::size_t k = 0; k < accounts.size(); ++k) {
    const auto [from, to] = keptOf.equal_range(accounts[k].userId);
    // The search stops at the first candidate whose check matches this user ID and password.
    for (auto it = from; it != to && !have[k]; ++it) {
      const KeptKeys::Account& candidate = *it->second;
      // The size test skips kept entries whose check has the wrong length before comparing.
      if (candidate.check.size() == kKeyBytes &&
          SameBytes(candidate.check, KeptSecretCheck(candidate.secret, accounts[k].userId, accounts[k].password))) {
        secrets[k] = candidate.secret;
        have[k] = 1;
      }
    }
    if (!have[k]) toStretch.push_back(k);
  }

  // Reports 0 of N before the first slow derivation ends. N counts only the accounts that need
  // stretching.
  if (progress && !toStretch.empty()) progress(0, toStretch.size());
  const bool finished = ShareOut(
      toStretch.size(), threads,
      [&](std::size_t i) {
        const std::size_t k = toStretch[i];
        secrets[k] = AccountSecret(accounts[k].userId, accounts[k].password, prepared.salt_, iterations);
        have[k] = 1;
      },
      cancelled, [&](std::size_t stretched) {
        if (progress) progress(stretched, toStretch.size());
      });

  // What was kept and what was stretched, cancelled or not, is kept for
  // the next run; secrets of accounts no longer listed go.
  KeptKeys next;
  next.salt = prepared.salt_;
  next.iterations = iterations;
  // The next run keeps the reused secrets and those stretched before any cancellation, in the
  // order of `accounts`.
  for (std::size_t k = 0; k < accounts.size(); ++k) {
    if (!have[k]) continue;
    next.accounts.push_back(
        {accounts[k].userId, secrets[k], KeptSecretCheck(secrets[k], accounts[k].userId, accounts[k].password)});
  }
  // Old secrets are cleared before `kept` is overwritten.
  for (KeptKeys::Account& old : kept.accounts) Wipe(old.secret.data(), old.secret.size());
  kept = std::move(next);

  if (finished) {
    prepared.accounts_.reserve(accounts.size());
    for (const Key& secret : secrets) prepared.accounts_.push_back(KeysOf(secret));
    // `stretched_` counts only the new derivations, not the reused ones.
    prepared.stretched_ = toStretch.size();
  }
  // The local copies are cleared whether or not the run finished.
  for (Key& secret : secrets) Wipe(secret.data(), secret.size());
  if (!finished) return std::nullopt;
  return prepared;
}

void StrongAccounts::AddLinks(const std::vector<Key>& linkKeys) {
  for (const Key& linkKey : linkKeys) {
    // Link accounts are derived from this object's `salt_` and added after the password accounts.
    Key secret = LinkSecret(linkKey, salt_);
    accounts_.push_back(KeysOf(secret));
    Wipe(secret.data(), secret.size());
  }
}

std::string StrongAccounts::TableFor(const Key& contentKey, const SiteAccess* site) const {
  std::string table;
  // The reserved size is only an estimate; the string grows if it needs to.
  table.reserve(160 + accounts_.size() * 132);
  table += kTableOpening;
  table += std::to_string(kTableVersion);
  table += kTableKdf;
  table += std::to_string(iterations_);
  table += kTableCipherAndSalt;
  AppendQuoted(table, salt_);
  table += kTableAccountsOpening;
  const std::string_view keyBytes(reinterpret_cast<const char*>(contentKey.data()), contentKey.size());
  for (std::size_t k = 0; k < accounts_.size(); ++k) {
    if (k > 0) table += ',';
    table += '[';
    AppendQuoted(table, accounts_[k].userTag);
    table += ',';
    // Each account wraps the same content key under its own wrapping key and a fresh nonce.
    AppendQuoted(table, Seal(accounts_[k].wrappingKey, RandomBytes(kNonceBytes), keyBytes));
    table += ']';
  }
  table += ']';
  // With no site, an empty worker path or one that is too long, the site member is left out
  // without any error.
  if (site && !site->workerPath.empty() && site->workerPath.size() <= kMaxWorkerPathBytes) {
    std::string plain(BytesOf(site->siteKey));
    plain += site->workerPath;
    table += kTableSiteOpening;
    // Only a reader who has already unwrapped the content key can open the site member.
    AppendQuoted(table, Seal(contentKey, RandomBytes(kNonceBytes), plain));
    Wipe(plain.data(), plain.size());
  }
  table += '}';
  return table;
}

std::optional<StrongTable> FindStrongTable(std::string_view page) {
  for (std::size_t at = page.find(kTableOpening); at != std::string_view::npos;
       at = page.find(kTableOpening, at + 1)) {
    if (std::optional<StrongTable> table = ParseTable(page, at)) return table;
  }
  return std::nullopt;
}

// A lighter check than ParseTable: it does not check the iteration range or a leading zero, and it
// stops after the first entry's wrapped key.
bool TableStartsAt(std::string_view text) {
  // The opening, the numbers and names up to the first account's entry.
  std::size_t at = 0;
  int version = 0;
  if (!TakeLiteral(text, at, kTableOpening) || !Version(text, at, version) || !TakeLiteral(text, at, kTableKdf))
    return false;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) ++at, ++digits;
  if (digits == 0 || !TakeLiteral(text, at, kTableCipherAndSalt)) return false;
  if (!QuotedBase64(text, at, kSaltBytes) || !TakeLiteral(text, at, kTableAccountsOpening) ||
      !TakeLiteral(text, at, "["))
    return false;
  return QuotedBase64(text, at, kUserTagBytes) && TakeLiteral(text, at, ",") &&
         QuotedBase64(text, at, kWrappedKeyBytes);
}

std::optional<Key> UnwrapContentKey(const StrongTable& table, std::string_view userTag, const Key& derivedKey) {
  std::optional<Key> found;
  bool tried = false;
  for (const StrongTable::Entry& entry : table.entries) {
    // Tags are compared in constant time; only matching entries are decrypted.
    if (!SameBytes(entry.userTag, userTag)) continue;
    std::optional<std::string> key = Open(derivedKey, entry.wrappedKey);
    // The first entry that opens is kept, but later matching entries are still decrypted and
    // cleared.
    if (key && key->size() == kKeyBytes && !found) {
      found.emplace();
      std::memcpy(found->data(), key->data(), kKeyBytes);
    }
    if (key) Wipe(key->data(), key->size());
    tried = true;
  }
  // An unknown user ID costs the same decryption as a wrong password.
  if (!tried) (void)Open(derivedKey, std::string(kWrappedKeyBytes, '\0'));
  return found;
}

std::optional<StrongLogin> LogIn(const StrongTable& table, std::string_view userId, std::string_view password) {
  StrongLogin login;
  // Version 1 tables name accounts by an HMAC of the user ID; version 2 takes both the tag and the
  // key from AccountSecret.
  if (table.version == 1) {
    login.userTag = UserTag(table.salt, userId);
    // Derived whether or not the user ID is listed, so that a wrong user ID
    // costs as much as a wrong password.
    login.derivedKey = DeriveKey(password, table.salt, login.userTag, table.iterations);
  } else {
    Key secret = AccountSecret(userId, password, table.salt, table.iterations);
    AccountKeys keys = KeysOf(secret);
    Wipe(secret.data(), secret.size());
    login.userTag = std::move(keys.userTag);
    login.derivedKey = keys.wrappingKey;
  }
  std::optional<Key> contentKey = UnwrapContentKey(table, login.userTag, login.derivedKey);
  if (!contentKey) return std::nullopt;
  login.contentKey = *contentKey;
  return login;
}

std::optional<Key> OpenWithLink(const StrongTable& table, const Key& linkKey) {
  // Share links exist only in version 2 tables.
  if (table.version < 2) return std::nullopt;
  Key secret = LinkSecret(linkKey, table.salt);
  const AccountKeys keys = KeysOf(secret);
  Wipe(secret.data(), secret.size());
  return UnwrapContentKey(table, keys.userTag, keys.wrappingKey);
}

std::optional<SiteAccess> OpenSite(const StrongTable& table, const Key& contentKey) {
  if (table.sealedSite.empty()) return std::nullopt;
  std::optional<std::string> plain = Open(contentKey, table.sealedSite);
  if (!plain) return std::nullopt;
  std::optional<SiteAccess> site;
  // The plain text must be the site key followed by 1 to kMaxWorkerPathBytes of worker path; any
  // other length gives nothing.
  if (plain->size() > kKeyBytes && plain->size() <= kKeyBytes + kMaxWorkerPathBytes) {
    site.emplace();
    std::memcpy(site->siteKey.data(), plain->data(), kKeyBytes);
    site->workerPath = plain->substr(kKeyBytes);
  }
  // The decrypted bytes are cleared even on success, since the key was already copied into `site`.
  Wipe(plain->data(), plain->size());
  return site;
}

std::string LinkFragment(const Key& linkKey) { return "qv-link=" + Base64Url(BytesOf(linkKey)); }

// The fragment carries the user tag followed by the derived key, so whoever holds it skips the
// password derivation.
std::string ShareFragment(std::string_view userTag, const Key& derivedKey) {
  std::string bytes(userTag);
  bytes.append(reinterpret_cast<const char*>(derivedKey.data()), derivedKey.size());
  return "qv-key=" + Base64Url(bytes);
}

}  // namespace quorvel::strong

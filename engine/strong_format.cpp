#include "engine/strong_format.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/file_workers.h"
#include "engine/text_scan.h"

namespace quorvel::strong {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::size_t Base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

[[noreturn]] void CryptoFailure(const char* what) {
  std::fprintf(stderr, "quorvel: the cryptographic library failed (%s)\n", what);
  std::abort();
}

// Writes the four characters of each complete group of three bytes.
std::size_t EncodeGroups(const unsigned char* in, std::size_t groups, char* out, const char* alphabet) {
  for (std::size_t g = 0; g < groups; ++g, in += 3) {
    const unsigned bits = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    *out++ = alphabet[bits >> 18];
    *out++ = alphabet[(bits >> 12) & 63];
    *out++ = alphabet[(bits >> 6) & 63];
    *out++ = alphabet[bits & 63];
  }
  return groups * 4;
}

// The last one or two bytes; with `pad` completed by '='.
std::size_t EncodeRest(const unsigned char* in, std::size_t count, char* out, const char* alphabet, bool pad) {
  if (count == 0) return 0;
  const unsigned bits = (unsigned{in[0]} << 16) | (count == 2 ? unsigned{in[1]} << 8 : 0u);
  std::size_t n = 0;
  out[n++] = alphabet[bits >> 18];
  out[n++] = alphabet[(bits >> 12) & 63];
  if (count == 2) out[n++] = alphabet[(bits >> 6) & 63];
  if (pad)
    while (n < 4) out[n++] = '=';
  return n;
}

std::string EncodeWith(std::string_view bytes, const char* alphabet, bool pad) {
  std::string text(Base64Length(bytes.size()), '\0');
  const std::size_t groups = bytes.size() / 3;
  std::size_t n = EncodeGroups(Bytes(bytes), groups, text.data(), alphabet);
  n += EncodeRest(Bytes(bytes) + groups * 3, bytes.size() % 3, text.data() + n, alphabet, pad);
  text.resize(n);
  return text;
}

int DigitOf(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

// Decodes `text` without padding characters; nothing for a character
// outside the alphabet, an impossible length or stray bits in the last
// character (so every byte string has exactly one text).
std::optional<std::string> DecodeDigits(std::string_view text, bool url) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  unsigned bits = 0;
  int held = 0;
  for (char c : text) {
    const int digit = DigitOf(c, url);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(digit);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return bytes;
}

class CipherContext {
 public:
  CipherContext() : context_(EVP_CIPHER_CTX_new()) {
    if (!context_) CryptoFailure("EVP_CIPHER_CTX_new");
  }
  ~CipherContext() { EVP_CIPHER_CTX_free(context_); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* get() const { return context_; }

 private:
  EVP_CIPHER_CTX* context_;
};

void StartEncryption(EVP_CIPHER_CTX* context, const Key& key, std::string_view nonce) {
  if (EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(context, nullptr, nullptr, key.data(), Bytes(nonce)) != 1)
    CryptoFailure("AES-GCM set-up");
}

// Encrypts in pieces small enough for OpenSSL's int lengths.
void EncryptInPlace(EVP_CIPHER_CTX* context, unsigned char* data, std::size_t length) {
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
  unsigned char none[16];
  int written = 0;
  if (EVP_EncryptFinal_ex(context, none, &written) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1)
    CryptoFailure("AES-GCM tag");
}

bool IsBase64Char(char c) { return DigitOf(c, false) >= 0 || c == '='; }

// A base64 text of exactly `bytes` bytes, in quotes.
std::optional<std::string> QuotedBase64(std::string_view text, std::size_t& at, std::size_t bytes) {
  std::size_t from = at;
  if (!TakeLiteral(text, from, "\"") || !TakeRun(text, from, Base64Length(bytes), IsBase64Char) ||
      !TakeLiteral(text, from, "\""))
    return std::nullopt;
  std::optional<std::string> decoded = FromBase64(text.substr(at + 1, Base64Length(bytes)));
  if (!decoded || decoded->size() != bytes) return std::nullopt;
  at = from;
  return decoded;
}

// The version digit after kTableOpening: 1 or 2.
bool Version(std::string_view text, std::size_t& at, int& version) {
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
  for (; at < page.size() && page[at] >= '0' && page[at] <= '9' && digits < 9; ++at, ++digits)
    iterations = iterations * 10 + static_cast<unsigned>(page[at] - '0');
  if (digits == 0 || page[at - digits] == '0' || iterations > kMaxIterations) return std::nullopt;
  table.iterations = static_cast<std::uint32_t>(iterations);
  if (!TakeLiteral(page, at, kTableCipherAndSalt)) return std::nullopt;
  std::optional<std::string> salt = QuotedBase64(page, at, kSaltBytes);
  if (!salt || !TakeLiteral(page, at, kTableAccountsOpening)) return std::nullopt;
  table.salt = std::move(*salt);
  do {
    StrongTable::Entry entry;
    std::optional<std::string> tag, wrapped;
    if (!TakeLiteral(page, at, "[") || !(tag = QuotedBase64(page, at, kUserTagBytes)) ||
        !TakeLiteral(page, at, ",") || !(wrapped = QuotedBase64(page, at, kWrappedKeyBytes)) ||
        !TakeLiteral(page, at, "]"))
      return std::nullopt;
    table.entries.push_back({std::move(*tag), std::move(*wrapped)});
  } while (TakeLiteral(page, at, ","));
  if (!TakeLiteral(page, at, "]}")) return std::nullopt;
  table.end = at;
  return table;
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), Bytes(message), message.size(), digest, &length))
    CryptoFailure("HMAC-SHA256");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string_view BytesOf(const Key& key) { return {reinterpret_cast<const char*>(key.data()), key.size()}; }

Key KeyOf(std::string_view bytes) {
  Key key{};
  std::memcpy(key.data(), bytes.data(), std::min(bytes.size(), key.size()));
  return key;
}

void AppendQuoted(std::string& out, std::string_view bytes) {
  out += '"';
  out += Base64(bytes);
  out += '"';
}

}  // namespace

std::string RandomBytes(std::size_t size) {
  std::string bytes(size, '\0');
  if (size > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)) != 1)
    CryptoFailure("RAND_bytes");
  return bytes;
}

Key RandomKey() {
  Key key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) CryptoFailure("RAND_bytes");
  return key;
}

std::string Base64(std::string_view bytes) { return EncodeWith(bytes, kBase64Alphabet, true); }

std::optional<std::string> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return DecodeDigits(text.substr(0, text.size() - padding), false);
}

std::string Base64Url(std::string_view bytes) { return EncodeWith(bytes, kBase64UrlAlphabet, false); }

std::optional<std::string> FromBase64Url(std::string_view text) { return DecodeDigits(text, true); }

std::string UserTag(std::string_view runSalt, std::string_view userId) {
  return HmacSha256(runSalt, userId);
}

Key DeriveKey(std::string_view password, std::string_view runSalt, std::string_view userTag,
              std::uint32_t iterations) {
  std::string salt;
  salt.reserve(runSalt.size() + userTag.size());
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
  if (!SHA256(Bytes(userId), userId.size(), idHash)) CryptoFailure("SHA-256");
  return DeriveKey(password, runSalt, std::string_view(reinterpret_cast<const char*>(idHash), sizeof idHash),
                   iterations);
}

Key LinkSecret(const Key& linkKey, std::string_view runSalt) {
  std::string message = "share link";
  message.append(runSalt);
  return KeyOf(HmacSha256(BytesOf(linkKey), message));
}

AccountKeys KeysOf(const Key& secret) {
  return {HmacSha256(BytesOf(secret), "user tag"), KeyOf(HmacSha256(BytesOf(secret), "wrapping key"))};
}

std::string Seal(const Key& key, std::string_view nonce, std::string_view plain) {
  CipherContext context;
  StartEncryption(context.get(), key, nonce);
  std::string sealed;
  sealed.reserve(nonce.size() + plain.size() + kTagBytes);
  sealed.append(nonce).append(plain);
  EncryptInPlace(context.get(), reinterpret_cast<unsigned char*>(sealed.data()) + nonce.size(), plain.size());
  unsigned char tag[kTagBytes];
  FinishEncryption(context.get(), tag);
  sealed.append(reinterpret_cast<const char*>(tag), kTagBytes);
  return sealed;
}

std::optional<std::string> Open(const Key& key, std::string_view sealed) {
  if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  const std::string_view nonce = sealed.substr(0, kNonceBytes);
  const std::string_view cipherText = sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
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
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), none, &written) != 1) {
    // Nothing of an unauthenticated plain text leaves here.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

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
  prepared.accounts_.resize(accounts.size());

  // Each derivation takes a good fraction of a second: share them out over
  // the threads allowed. Only this thread asks `cancelled`, as a run host
  // expects.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  auto deriveSome = [&](bool calling) {
    for (;;) {
      if (stop.load()) return;
      if (calling && cancelled && cancelled()) {
        stop.store(true);
        return;
      }
      const std::size_t k = next.fetch_add(1);
      if (k >= accounts.size()) return;
      Key secret = AccountSecret(accounts[k].userId, accounts[k].password, prepared.salt_, iterations);
      prepared.accounts_[k] = KeysOf(secret);
      OPENSSL_cleanse(secret.data(), secret.size());
      const std::size_t derived = done.fetch_add(1) + 1;
      if (calling && progress) progress(derived);
    }
  };
  const std::size_t helpers = RunWorkerCount(threads, accounts.size()) - 1;
  std::vector<std::thread> helperThreads;
  helperThreads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) helperThreads.emplace_back(deriveSome, false);
  deriveSome(true);
  for (std::thread& thread : helperThreads) thread.join();
  if (stop.load()) return std::nullopt;
  return prepared;
}

void StrongAccounts::AddLinks(const std::vector<Key>& linkKeys) {
  for (const Key& linkKey : linkKeys) {
    Key secret = LinkSecret(linkKey, salt_);
    accounts_.push_back(KeysOf(secret));
    OPENSSL_cleanse(secret.data(), secret.size());
  }
}

std::string StrongAccounts::TableFor(const Key& contentKey) const {
  std::string table;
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
    AppendQuoted(table, strong::Seal(accounts_[k].wrappingKey, RandomBytes(kNonceBytes), keyBytes));
    table += ']';
  }
  table += "]}";
  return table;
}

PayloadSealer::PayloadSealer(const Key& contentKey, std::string_view nonce)
    : context_(EVP_CIPHER_CTX_new()), nonce_(nonce) {
  if (!context_) CryptoFailure("EVP_CIPHER_CTX_new");
  StartEncryption(static_cast<EVP_CIPHER_CTX*>(context_), contentKey, nonce);
}

PayloadSealer::~PayloadSealer() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context_)); }

std::size_t PayloadSealer::Encode(const unsigned char* data, std::size_t length, char* out) {
  std::size_t written = 0;
  // Bytes left over from the last call complete their group first.
  while (carried_ > 0 && length > 0) {
    carry_[carried_++] = *data++;
    --length;
    if (carried_ == 3) {
      written += EncodeGroups(carry_, 1, out, kBase64Alphabet);
      carried_ = 0;
    }
  }
  const std::size_t groups = length / 3;
  written += EncodeGroups(data, groups, out + written, kBase64Alphabet);
  data += groups * 3;
  const std::size_t rest = length % 3;
  std::memcpy(carry_ + carried_, data, rest);
  carried_ += rest;
  return written;
}

std::size_t PayloadSealer::Seal(unsigned char* data, std::size_t length, char* out) {
  std::size_t written = 0;
  if (!started_) {
    started_ = true;
    written += Encode(Bytes(nonce_), nonce_.size(), out);
  }
  EncryptInPlace(static_cast<EVP_CIPHER_CTX*>(context_), data, length);
  return written + Encode(data, length, out + written);
}

std::size_t PayloadSealer::Finish(char* out) {
  std::size_t written = 0;
  if (!started_) {
    started_ = true;
    written += Encode(Bytes(nonce_), nonce_.size(), out);
  }
  unsigned char tag[kTagBytes];
  FinishEncryption(static_cast<EVP_CIPHER_CTX*>(context_), tag);
  written += Encode(tag, kTagBytes, out + written);
  written += EncodeRest(carry_, carried_, out + written, kBase64Alphabet, true);
  carried_ = 0;
  return written;
}

std::string SealPayload(const Key& contentKey, std::string_view nonce, std::string_view content) {
  PayloadSealer sealer(contentKey, nonce);
  std::string bytes(content);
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

std::optional<StrongTable> FindStrongTable(std::string_view page) {
  for (std::size_t at = page.find(kTableOpening); at != std::string_view::npos;
       at = page.find(kTableOpening, at + 1)) {
    if (std::optional<StrongTable> table = ParseTable(page, at)) return table;
  }
  return std::nullopt;
}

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
    if (entry.userTag.size() != userTag.size() ||
        CRYPTO_memcmp(entry.userTag.data(), userTag.data(), userTag.size()) != 0)
      continue;
    std::optional<std::string> key = Open(derivedKey, entry.wrappedKey);
    if (key && key->size() == kKeyBytes && !found) {
      found.emplace();
      std::memcpy(found->data(), key->data(), kKeyBytes);
    }
    if (key) OPENSSL_cleanse(key->data(), key->size());
    tried = true;
  }
  // An unknown user ID costs the same decryption as a wrong password.
  if (!tried) (void)Open(derivedKey, std::string(kWrappedKeyBytes, '\0'));
  return found;
}

std::optional<StrongLogin> LogIn(const StrongTable& table, std::string_view userId, std::string_view password) {
  StrongLogin login;
  if (table.version == 1) {
    login.userTag = UserTag(table.salt, userId);
    // Derived whether or not the user ID is listed, so that a wrong user ID
    // costs as much as a wrong password.
    login.derivedKey = DeriveKey(password, table.salt, login.userTag, table.iterations);
  } else {
    Key secret = AccountSecret(userId, password, table.salt, table.iterations);
    AccountKeys keys = KeysOf(secret);
    OPENSSL_cleanse(secret.data(), secret.size());
    login.userTag = std::move(keys.userTag);
    login.derivedKey = keys.wrappingKey;
  }
  std::optional<Key> contentKey = UnwrapContentKey(table, login.userTag, login.derivedKey);
  if (!contentKey) return std::nullopt;
  login.contentKey = *contentKey;
  return login;
}

std::optional<Key> OpenWithLink(const StrongTable& table, const Key& linkKey) {
  if (table.version < 2) return std::nullopt;
  Key secret = LinkSecret(linkKey, table.salt);
  const AccountKeys keys = KeysOf(secret);
  OPENSSL_cleanse(secret.data(), secret.size());
  return UnwrapContentKey(table, keys.userTag, keys.wrappingKey);
}

std::string LinkFragment(const Key& linkKey) { return "qv-link=" + Base64Url(BytesOf(linkKey)); }

std::string ShareFragment(std::string_view userTag, const Key& derivedKey) {
  std::string bytes(userTag);
  bytes.append(reinterpret_cast<const char*>(derivedKey.data()), derivedKey.size());
  return "qv-key=" + Base64Url(bytes);
}

}  // namespace quorvel::strong

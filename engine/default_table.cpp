/*
 * Writes and reads the credential table of a compatible page. Each entry holds the Md5Hex of the
 * user ID, the content key XORed with a keystream from the password and written as six-bit text,
 * and a salted double digest of the password. An account computes its digests and keystream once,
 * so each file's entry is only an XOR and an encoding. Reading finds and parses a table in page
 * text, matches both digests and removes the keystream again with StreamCrypt.
 */
#include "engine/default_table.h"

#include <algorithm>

#include "engine/encodings.h"
#include "engine/md5.h"
#include "engine/project_data.h"
#include "engine/text_scan.h"

namespace quorvel {
namespace {

// The password twice: "abc" gives "abcabc", so n bytes of password make a key of 2n bytes.
std::string WrappingKey(std::string_view password) {
  std::string key;
  key.reserve(password.size() * 2);
  key.append(password).append(password);
  return key;
}

// The hex digest of the password, with the salt appended, is hashed again; only this double digest
// enters the table.
std::string PasswordDigest(std::string_view password) {
  std::string saltedInput = Md5Hex(password);
  saltedInput.append(kCredentialSalt);
  return Md5Hex(saltedInput);
}

// Accepts only the exact shape: the opening, one or more quoted digest, wrapped key and digest
// triples separated by commas, then ')'; begin is the opening's position, end just past ')'.
std::optional<DefaultTable> ParseTable(std::string_view page, std::size_t at) {
  DefaultTable table;
  table.begin = at;
  if (!TakeLiteral(page, at, kDefaultTableOpening)) return std::nullopt;
  do {
    DefaultTable::Entry entry;
    if (!TakeLiteral(page, at, "\"") || !TakeRun(page, at, kDigestLength, IsLowerHexChar, &entry.userDigest) ||
        !TakeLiteral(page, at, "\",\"") || !TakeRun(page, at, kWrappedKeyLength, IsSixBitChar, &entry.wrappedKey) ||
        !TakeLiteral(page, at, "\",\"") ||
        !TakeRun(page, at, kDigestLength, IsLowerHexChar, &entry.passwordDigest) || !TakeLiteral(page, at, "\""))
      return std::nullopt;
    table.entries.push_back(entry);
  } while (TakeLiteral(page, at, ","));
  if (!TakeLiteral(page, at, ")")) return std::nullopt;
  table.end = at;
  return table;
}

}  // namespace

DefaultTableAccount::DefaultTableAccount(std::string_view userId, std::string_view password)
    : userDigest_(Md5Hex(userId)), passwordDigest_(PasswordDigest(password)) {
  // StreamCrypt XORs the data with a keystream that depends on the key
  // only: encrypting zero bytes yields it.
  const std::string wrappingKey = WrappingKey(password);
  keystream_.fill(0);
  StreamCrypt(reinterpret_cast<const unsigned char*>(wrappingKey.data()), wrappingKey.size(), keystream_.data(),
              keystream_.size());
}

void DefaultTableAccount::AppendEntry(std::string_view contentKey, std::string& table) const {
  unsigned char wrapped[kContentKeyLength];
  // At most kContentKeyLength bytes are wrapped, which keeps the loop inside wrapped.
  const std::size_t length = std::min(contentKey.size(), kContentKeyLength);
  for (std::size_t n = 0; n < length; ++n) wrapped[n] = static_cast<unsigned char>(contentKey[n]) ^ keystream_[n];
  char encoded[SixBitEncoder::MaxOutput(kContentKeyLength)];
  EncodeSixBitInto(wrapped, length, encoded);
  table += '"';
  table += userDigest_;
  table += "\",\"";
  // Only SixBitLength(length) characters are appended; encoded is sized by the larger MaxOutput
  // bound.
  table.append(encoded, SixBitLength(length));
  table += "\",\"";
  table += passwordDigest_;
  table += '"';
}

std::string WriteDefaultTable(const std::vector<DefaultTableAccount>& accounts, std::string_view contentKey) {
  std::string table;
  table.reserve(kDefaultTableOpening.size() + 2 + accounts.size() * (kDefaultTableSignatureLength - 10));
  table += kDefaultTableOpening;
  for (std::size_t k = 0; k < accounts.size(); ++k) {
    // Commas go between entries only, the form ParseTable's loop reads.
    if (k > 0) table += ',';
    accounts[k].AppendEntry(contentKey, table);
  }
  table += ')';
  return table;
}

std::string BuildCredentialEntry(std::string_view userId, std::string_view password, std::string_view contentKey) {
  std::string entry;
  // Builds a whole account per call, digests and keystream included, unlike a table written from
  // prepared accounts.
  DefaultTableAccount(userId, password).AppendEntry(contentKey, entry);
  return entry;
}

// Checks the opening and the first entry only, then that a ',' or ')' follows; the rest of the
// table is not read.
bool DefaultTableStartsAt(std::string_view text) {
  std::size_t at = 0;
  return TakeLiteral(text, at, kDefaultTableOpening) && TakeLiteral(text, at, "\"") &&
         TakeRun(text, at, kDigestLength, IsLowerHexChar) && TakeLiteral(text, at, "\",\"") &&
         TakeRun(text, at, kWrappedKeyLength, IsSixBitChar) && TakeLiteral(text, at, "\",\"") &&
         TakeRun(text, at, kDigestLength, IsLowerHexChar) && TakeLiteral(text, at, "\"") && at < text.size() &&
         (text[at] == ',' || text[at] == ')');
}

std::optional<DefaultTable> FindDefaultTable(std::string_view page) {
  // Each occurrence of the opening is tried in turn, so text that merely contains it does not hide
  // a real table further on.
  for (std::size_t at = page.find(kDefaultTableOpening); at != std::string_view::npos;
       at = page.find(kDefaultTableOpening, at + 1)) {
    if (std::optional<DefaultTable> table = ParseTable(page, at)) return table;
  }
  return std::nullopt;
}

std::optional<std::string> DefaultContentKey(const DefaultTable& table, std::string_view userId,
                                             std::string_view password) {
  // The cipher takes a key of at most 256 bytes: no lock run wraps a key
  // with a longer password.
  if (password.size() > kMaxPasswordBytes) return std::nullopt;
  const std::string userDigest = Md5Hex(userId);
  const std::string passwordDigest = PasswordDigest(password);
  // The first entry whose two digests both match is used; StreamCrypt with the same wrapping key
  // XORs the keystream out and leaves the content key. No match gives nothing.
  for (const DefaultTable::Entry& entry : table.entries) {
    if (entry.userDigest != userDigest || entry.passwordDigest != passwordDigest) continue;
    std::string key = DecodeSixBit(entry.wrappedKey);
    const std::string wrappingKey = WrappingKey(password);
    StreamCrypt(reinterpret_cast<const unsigned char*>(wrappingKey.data()), wrappingKey.size(),
                reinterpret_cast<unsigned char*>(key.data()), key.size());
    return key;
  }
  return std::nullopt;
}

}  // namespace quorvel

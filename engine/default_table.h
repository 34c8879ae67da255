// The compatible format's credential table, written, recognised and read
// here alone. A page carries it as one script expression,
//   new Array("<user digest>","<wrapped key>","<password digest>",...)
// with one entry per account, where
//   user digest     = MD5 (hex) of the user ID,
//   wrapped key     = six-bit text of StreamCrypt(key = the password written
//                     twice, the content key),
//   password digest = MD5 (hex) of the password's MD5 (hex) + kCredentialSalt,
// and the content key is kContentKeyLength characters of "0-9A-Za-z". The
// page templates' script reads the same, so every definition here must be
// kept bit for bit.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Built into the page templates' script as well.
inline constexpr std::string_view kCredentialSalt = "Qm7trWx2LpZk9vNe4HcY1oBd6uJf3sKaT0g";
// Content keys are 64 characters.
inline constexpr std::size_t kContentKeyLength = 64;

inline constexpr std::string_view kDefaultTableOpening = "new Array(";
inline constexpr std::size_t kDigestLength = 32;
// A content key in six-bit text.
inline constexpr std::size_t kWrappedKeyLength = 86;
// The opening, a whole first entry and the ',' or ')' after it: what
// tells a table from any other text.
inline constexpr std::size_t kDefaultTableSignatureLength =
    kDefaultTableOpening.size() + 1 + kDigestLength + 3 + kWrappedKeyLength + 3 + kDigestLength + 1 + 1;

// One account's share of every table. It depends on the user ID and
// password alone (the digests, and the keystream the wrapping applies to a
// content key), so a run makes it once and each file's table costs little.
class DefaultTableAccount {
 public:
  DefaultTableAccount(std::string_view userId, std::string_view password);

  // Appends "\"<user digest>\",\"<wrapped key>\",\"<password digest>\"" for
  // `contentKey` (kContentKeyLength characters).
  void AppendEntry(std::string_view contentKey, std::string& table) const;

 private:
  std::string userDigest_;
  std::string passwordDigest_;
  std::array<unsigned char, kContentKeyLength> keystream_;
};

// "new Array(entry,entry,...)" for `contentKey`.
std::string WriteDefaultTable(const std::vector<DefaultTableAccount>& accounts, std::string_view contentKey);

// One account's entry, as WriteDefaultTable writes it.
std::string BuildCredentialEntry(std::string_view userId, std::string_view password, std::string_view contentKey);

// Whether `text` starts with the opening and a whole first entry
// (kDefaultTableSignatureLength characters).
bool DefaultTableStartsAt(std::string_view text);

// A table read back from a page; the views point into the page.
struct DefaultTable {
  struct Entry {
    std::string_view userDigest, wrappedKey, passwordDigest;
  };
  std::vector<Entry> entries;
  // Where the table text lies in the page.
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The first well-formed table in `page`, or nothing.
std::optional<DefaultTable> FindDefaultTable(std::string_view page);

// The content key an account of `table` opens with this user ID and
// password, as the page's script finds it; nothing when no entry has both.
std::optional<std::string> DefaultContentKey(const DefaultTable& table, std::string_view userId,
                                             std::string_view password);

}  // namespace quorvel

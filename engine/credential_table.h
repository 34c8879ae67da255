// The credential table every protected page carries: per account the MD5 of
// the user ID, the content key wrapped with the password, and a salted
// double MD5 of the password, as one script expression.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/project_data.h"
#include "engine/run_host.h"

namespace quorvel {

// Built into the page templates' script as well.
inline constexpr std::string_view kCredentialSalt = "Qm7trWx2LpZk9vNe4HcY1oBd6uJf3sKaT0g";
// The user ID of single-password pages.
inline constexpr std::string_view kSinglePasswordUserId = "default";
// Content keys are 64 characters.
inline constexpr std::size_t kContentKeyLength = 64;

// "\"<md5 user>\",\"<wrapped key>\",\"<salted password digest>\"".
std::string BuildCredentialEntry(std::string_view userId, std::string_view password,
                                 std::string_view contentKey);

// The accounts of a run made ready once, so that each file's table (with
// that file's own content key) costs little: the digests, and the keystream
// the wrapping cipher applies to the 64 bytes of a content key, depend on
// the account alone.
class CredentialAccounts {
 public:
  // Checks the project's accounts (or its single password) and prepares
  // them. Empty optional after showing the reason through `host`: no
  // password, no accounts, an empty password, a password too long for the
  // cipher, or a user ID or password holding a control character (which
  // nobody could type into the page).
  static std::optional<CredentialAccounts> Prepare(const CProjectData& project, RunHost& host);

  // "new Array(entry,entry,...)" for `contentKey` (kContentKeyLength
  // characters).
  std::string TableFor(std::string_view contentKey) const;

  std::size_t size() const { return accounts_.size(); }

 private:
  struct Account {
    std::string userDigest;
    std::string passwordDigest;
    std::array<unsigned char, kContentKeyLength> keystream;
  };
  static Account MakeAccount(std::string_view userId, std::string_view password);

  std::vector<Account> accounts_;
};

// "new Array(entry,entry,...)" for the project's accounts (or its single
// password) and one content key of any length, built entry by entry. Empty
// optional after showing the reason through `host`, as
// CredentialAccounts::Prepare.
std::optional<std::string> BuildCredentialTable(const CProjectData& project, std::string_view contentKey,
                                                RunHost& host);

}  // namespace quorvel

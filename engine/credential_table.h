// The accounts a compatible lock run writes into every page's credential
// table (default_table.h): checked against what the table can hold, then
// made ready once for the whole run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/default_table.h"
#include "engine/project_data.h"
#include "engine/run_host.h"

namespace quorvel {

// The user ID of single-password pages.
inline constexpr std::string_view kSinglePasswordUserId = "default";

// The accounts of a run made ready once, so that each file's table (with
// that file's own content key) costs little.
class CredentialAccounts {
 public:
  // Checks the project's accounts (or its single password) and prepares
  // them. Empty optional with the reason in `refusal`: no password, no
  // accounts, an empty password, a password too long for the cipher, or a
  // user ID or password holding a control character (which nobody could
  // type into the page).
  static std::optional<CredentialAccounts> Prepare(const CProjectData& project, RefusalReport& refusal);

  // "new Array(entry,entry,...)" for `contentKey` (kContentKeyLength
  // characters).
  std::string TableFor(std::string_view contentKey) const;

  std::size_t size() const { return accounts_.size(); }

 private:
  std::vector<DefaultTableAccount> accounts_;
};

}  // namespace quorvel

#include "engine/credential_table.h"


namespace quorvel {
namespace {

// A byte that no one can type into the page's form: C0 controls and DEL.
bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Why the account cannot be used, or nothing when it can. `user` is null
// for the single password.
std::optional<RefusalReport> AccountProblem(std::string_view userId, std::string_view password, const UserItem* user) {
  std::optional<RunRefusal> refusal;
  if (password.size() > kMaxPasswordBytes) {
    refusal = RunRefusal::kPasswordTooLong;
  } else if (password.empty()) {
    // With an empty password the wrapping key is empty and the page itself
    // gives away the content key.
    refusal = RunRefusal::kPasswordEmpty;
  } else if (HasControlCharacter(userId)) {
    refusal = RunRefusal::kUserIdHasControl;
  } else if (HasControlCharacter(password)) {
    refusal = RunRefusal::kPasswordHasControl;
  }
  if (!refusal) return std::nullopt;
  RefusalReport report;
  report.refusal = *refusal;
  if (user) report.userId = user->userId;
  return report;
}

}  // namespace

std::optional<CredentialAccounts> CredentialAccounts::Prepare(const CProjectData& project, RefusalReport& refusal) {
  CredentialAccounts prepared;
  if (project.singlePasswordMode) {
    if (project.singlePassword.empty()) {
      refusal = {RunRefusal::kNoPassword, std::nullopt, 0, {}, {}};
      return std::nullopt;
    }
    if (std::optional<RefusalReport> problem = AccountProblem(kSinglePasswordUserId, project.singlePassword, nullptr)) {
      refusal = *problem;
      return std::nullopt;
    }
    prepared.accounts_.emplace_back(kSinglePasswordUserId, project.singlePassword);
    return prepared;
  }

  if (project.users.empty()) {
    refusal = {RunRefusal::kNoAccounts, std::nullopt, 0, {}, {}};
    return std::nullopt;
  }
  // Every account is checked before any is prepared, so a refusal never
  // leaves part of a table behind.
  for (const UserItem& user : project.users) {
    if (std::optional<RefusalReport> problem = AccountProblem(user.userId, user.password, &user)) {
      refusal = *problem;
      return std::nullopt;
    }
  }
  prepared.accounts_.reserve(project.users.size());
  for (const UserItem& user : project.users) prepared.accounts_.emplace_back(user.userId, user.password);
  return prepared;
}

std::string CredentialAccounts::TableFor(std::string_view contentKey) const {
  return WriteDefaultTable(accounts_, contentKey);
}

}  // namespace quorvel

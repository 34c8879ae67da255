#include "engine/credential_table.h"

#include <cstdio>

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

// The user ID as a message can show it: control characters written as
// escapes, so the message names the account readably.
std::string Printable(std::string_view userId) {
  std::string out;
  for (char c : userId) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string OfUser(const UserItem* user) {
  return user ? " of user \"" + Printable(user->userId) + "\"" : std::string();
}

// Why the account cannot be used, or "" when it can. `user` is null for
// the single password.
std::string AccountProblem(std::string_view userId, std::string_view password, const UserItem* user) {
  if (password.size() > kMaxPasswordBytes) {
    return user ? "The password" + OfUser(user) + " is longer than 128 bytes!"
                : std::string("The password is longer than 128 bytes!");
  }
  // With an empty password the wrapping key is empty and the page itself
  // gives away the content key.
  if (password.empty()) return "The password" + OfUser(user) + " is empty!";
  if (HasControlCharacter(userId)) return "The user ID" + OfUser(user) + " holds a line break or another control character!";
  if (HasControlCharacter(password))
    return "The password" + OfUser(user) + " holds a line break or another control character!";
  return "";
}

}  // namespace

std::optional<CredentialAccounts> CredentialAccounts::Prepare(const CProjectData& project, RunHost& host) {
  CredentialAccounts prepared;
  if (project.singlePasswordMode) {
    if (project.singlePassword.empty()) {
      host.ShowMessage("No password!");
      return std::nullopt;
    }
    if (std::string problem = AccountProblem(kSinglePasswordUserId, project.singlePassword, nullptr);
        !problem.empty()) {
      host.ShowMessage(problem);
      return std::nullopt;
    }
    prepared.accounts_.emplace_back(kSinglePasswordUserId, project.singlePassword);
    return prepared;
  }

  if (project.users.empty()) {
    host.ShowMessage("No username/password in the user list!");
    return std::nullopt;
  }
  // Every account is checked before any is prepared, so a refusal never
  // leaves part of a table behind.
  for (const UserItem& user : project.users) {
    if (std::string problem = AccountProblem(user.userId, user.password, &user); !problem.empty()) {
      host.ShowMessage(problem);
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

#include "engine/credential_table.h"

#include <cstdio>

#include "engine/encodings.h"
#include "engine/md5.h"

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

void AppendEntry(std::string& table, std::string_view userDigest, std::string_view wrappedKey,
                 std::string_view passwordDigest) {
  table += '"';
  table += userDigest;
  table += "\",\"";
  table += wrappedKey;
  table += "\",\"";
  table += passwordDigest;
  table += '"';
}

}  // namespace

std::string BuildCredentialEntry(std::string_view userId, std::string_view password, std::string_view contentKey) {
  std::string wrappingKey;
  wrappingKey.reserve(password.size() * 2);
  wrappingKey.append(password).append(password);
  std::string wrapped(contentKey);
  StreamCrypt(reinterpret_cast<const unsigned char*>(wrappingKey.data()), wrappingKey.size(),
              reinterpret_cast<unsigned char*>(wrapped.data()), wrapped.size());

  std::string saltedInput = Md5Hex(password);
  saltedInput.append(kCredentialSalt);

  std::string entry;
  entry.reserve(160);
  AppendEntry(entry, Md5Hex(userId), EncodeSixBit(wrapped), Md5Hex(saltedInput));
  return entry;
}

CredentialAccounts::Account CredentialAccounts::MakeAccount(std::string_view userId, std::string_view password) {
  Account account;
  account.userDigest = Md5Hex(userId);
  std::string saltedInput = Md5Hex(password);
  saltedInput.append(kCredentialSalt);
  account.passwordDigest = Md5Hex(saltedInput);
  // StreamCrypt XORs the data with a keystream that depends on the key
  // only: encrypting zero bytes yields it.
  std::string wrappingKey;
  wrappingKey.append(password).append(password);
  account.keystream.fill(0);
  StreamCrypt(reinterpret_cast<const unsigned char*>(wrappingKey.data()), wrappingKey.size(),
              account.keystream.data(), account.keystream.size());
  return account;
}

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
    prepared.accounts_.push_back(MakeAccount(kSinglePasswordUserId, project.singlePassword));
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
  for (const UserItem& user : project.users) prepared.accounts_.push_back(MakeAccount(user.userId, user.password));
  return prepared;
}

std::string CredentialAccounts::TableFor(std::string_view contentKey) const {
  std::string table;
  table.reserve(12 + accounts_.size() * 159);
  table += "new Array(";
  unsigned char wrapped[kContentKeyLength];
  char encoded[SixBitEncoder::MaxOutput(kContentKeyLength)];
  for (std::size_t k = 0; k < accounts_.size(); ++k) {
    const Account& account = accounts_[k];
    for (std::size_t n = 0; n < kContentKeyLength; ++n)
      wrapped[n] = static_cast<unsigned char>(contentKey[n]) ^ account.keystream[n];
    EncodeSixBitInto(wrapped, kContentKeyLength, encoded);
    if (k > 0) table += ',';
    AppendEntry(table, account.userDigest, std::string_view(encoded, SixBitLength(kContentKeyLength)),
                account.passwordDigest);
  }
  table += ')';
  return table;
}

std::optional<std::string> BuildCredentialTable(const CProjectData& project, std::string_view contentKey,
                                                RunHost& host) {
  if (!CredentialAccounts::Prepare(project, host)) return std::nullopt;
  std::string table = "new Array(";
  if (project.singlePasswordMode) {
    table += BuildCredentialEntry(kSinglePasswordUserId, project.singlePassword, contentKey);
  } else {
    for (std::size_t i = 0; i < project.users.size(); ++i) {
      if (i > 0) table += ',';
      table += BuildCredentialEntry(project.users[i].userId, project.users[i].password, contentKey);
    }
  }
  table += ')';
  return table;
}

}  // namespace quorvel

// User list text files: one account per line, four comma-separated fields
// (user ID, password, e-mail, notes). Fields holding a comma are written in
// double quotes; nothing else is escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/project_data.h"

namespace quorvel {

// What reading the text of a user list file found.
struct UserListReading {
  std::vector<UserItem> users;
  // The first line (counting from 1) at whose end the count of double
  // quotes is odd, or 0. From there on no comma separates fields until
  // another such quote, so later accounts would be lost without a word:
  // callers refuse such a file and name the line.
  std::size_t openQuoteLine = 0;

  // For each account of `users`, its line (from 1) and how many fields the
  // line has.
  std::vector<std::size_t> lines;
  std::vector<std::size_t> fieldCounts;

  bool ok() const { return openQuoteLine == 0; }
  // "line N holds a double quote that the line does not close", or "".
  std::string Problem() const;
  // For the first account without a password: which line it is on and
  // where the list format expects the password; "" when every account
  // has one.
  std::string PasswordProblem() const;
};

// Reads accounts from the text of a user list file. A comma separates fields
// only while the count of double quotes read so far (across lines) is even.
// Lines without a separating comma or with an empty user ID are skipped. A
// UTF-8 byte order mark at the start (as some editors write) is no part of
// the first user ID.
UserListReading ReadUserListText(std::string_view text);

// ReadUserListText(text).users.
std::vector<UserItem> ParseUserListText(std::string_view text);

// Writes accounts one per line, each line ending in CR LF.
std::string FormatUserListText(const std::vector<UserItem>& users);

}  // namespace quorvel

namespace quorvel {

// Whether `user`, written as one line by FormatUserListText, reads back by
// ParseUserListText as the same account and leaves the running count of
// double quotes even, so the lines after it read back too. The format cannot
// carry, for instance, a line break in a field, a field ending in white
// space, an empty user ID, or a double quote in a field that holds a comma.
bool UserListCarriesWhole(const UserItem& user);

// The positions in `users` of the accounts UserListCarriesWhole refuses.
// When it is empty, ParseUserListText(FormatUserListText(users)) == users.
std::vector<std::size_t> UsersNotCarriedWhole(const std::vector<UserItem>& users);

}  // namespace quorvel

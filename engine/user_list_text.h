// User list text files: one account per line, four comma-separated fields
// (user ID, password, e-mail, notes). Fields holding a comma are written in
// double quotes; nothing else is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/project_data.h"

namespace quorvel {

// Reads accounts from the text of a user list file. A comma separates fields
// only while the count of double quotes read so far (across lines) is even.
// Lines without a separating comma or with an empty user ID are skipped.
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

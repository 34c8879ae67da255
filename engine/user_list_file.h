// User list text files on disk. The whole list is written in one step, so a
// failed export never leaves half a list over an earlier file; a file is
// read whole and parsed by the rules of user_list_text.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/project_data.h"
#include "platform/file_env.h"

namespace quorvel {

// Replaces (or creates) `path` with the accounts in the user list format,
// whole, through `env` (platform::ReplaceFile). The file is readable and
// writable by its owner only (0600), also when it replaces a file that
// others could read: it holds every password in clear. On failure the file
// at `path` is as it was, and the failure says which step failed.
platform::Status WriteUserListFile(const std::string& path, const std::vector<UserItem>& users,
                                   platform::FileEnv& env = platform::DefaultFileEnv());

// The accounts of the file at `path`. Empty optional when it cannot be read,
// when a double quote left open would make later lines drop out
// (UserListReading), or, with `needPasswords`, when an account has no
// password; `problem`, when given, then says which.
std::optional<std::vector<UserItem>> ReadUserListFile(const std::string& path, std::string* problem = nullptr,
                                                      bool needPasswords = false);

}  // namespace quorvel

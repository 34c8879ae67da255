/*
 * Writes a user list to disk in one replacing step that only its owner can read, and reads one
 * back. Reading checks in order that the file can be read, that no double quote is left open and,
 * when asked, that every account has a password; the first failure fills `problem`.
 */
#include "engine/user_list_file.h"

#include "engine/user_list_text.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"

namespace quorvel {

platform::Status WriteUserListFile(const std::string& path, const std::vector<UserItem>& users,
                                   platform::FileEnv& env) {
  // Every password is in the file in clear text: for its owner's eyes only.
  return platform::ReplaceFile(env, path, FormatUserListText(users), 0600, platform::ReplaceMode::kAlwaysThis);
}

std::optional<std::vector<UserItem>> ReadUserListFile(const std::string& path, std::string* problem,
                                                      bool needPasswords) {
  std::optional<std::string> text = platform::ReadWholeFile(path);
  if (!text) {
    if (problem) *problem = "the file cannot be read";
    return std::nullopt;
  }
  UserListReading reading = ReadUserListText(*text);
  if (!reading.ok()) {
    if (problem) *problem = reading.Problem();
    return std::nullopt;
  }
  // Checked only after the quote check, so an open quote is reported before any password gaps it
  // may have caused.
  if (needPasswords) {
    if (std::string missing = reading.PasswordProblem(); !missing.empty()) {
      if (problem) *problem = std::move(missing);
      return std::nullopt;
    }
  }
  return std::move(reading.users);
}

}  // namespace quorvel

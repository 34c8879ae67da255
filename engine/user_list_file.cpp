#include "engine/user_list_file.h"

#include "engine/user_list_text.h"
#include "platform/file_system.h"

namespace quorvel {

bool WriteUserListFile(const std::string& path, const std::vector<UserItem>& users) {
  return platform::WriteFileAtomically(path, FormatUserListText(users));
}

std::optional<std::vector<UserItem>> ReadUserListFile(const std::string& path) {
  std::optional<std::string> text = platform::ReadWholeFile(path);
  if (!text) return std::nullopt;
  return ParseUserListText(*text);
}

}  // namespace quorvel

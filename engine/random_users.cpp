/*
 * Builds accounts with random user IDs and passwords, first lowering the requested count and both
 * lengths to the tops of their ranges.
 */
#include "engine/random_users.h"

#include <algorithm>

#include "engine/encodings.h"

namespace quorvel {

std::vector<UserItem> RandomUsers(int count, int userIdLength, int passwordLength) {
  count = std::min(count, kMaxRandomUsers);
  userIdLength = std::min(userIdLength, kMaxRandomTextLength);
  passwordLength = std::min(passwordLength, kMaxRandomTextLength);

  std::vector<UserItem> users;
  // Checked after clamping, so a count of 0 or less returns an empty list before reserve could be
  // given a negative count cast to size_t.
  if (count <= 0) return users;
  users.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    UserItem user;
    user.userId = RandomText(userIdLength);
    user.password = RandomText(passwordLength);
    users.push_back(std::move(user));
  }
  return users;
}

}  // namespace quorvel

/*
 * Checks that RandomUsers returns the asked number of users, with IDs and passwords of the asked
 * lengths made only of ASCII letters and digits, and that counts and lengths outside the accepted
 * range are clamped rather than refused.
 */
#include "engine/random_users.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

// True when every character is an ASCII letter or digit; an empty string passes too.
bool IsAlphanumeric(const std::string& text) {
  return text.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
         std::string::npos;
}

TEST(RandomUsers, CountLengthsAndAlphabet) {
  std::vector<UserItem> users = RandomUsers(20, 10, 20);
  ASSERT_EQ(users.size(), 20u);
  std::set<std::string> ids;
  for (const UserItem& user : users) {
    EXPECT_EQ(user.userId.size(), 10u);
    EXPECT_EQ(user.password.size(), 20u);
    EXPECT_TRUE(IsAlphanumeric(user.userId + user.password)) << user.userId << " " << user.password;
    EXPECT_EQ(user.email, "");
    EXPECT_EQ(user.notes, "");
    ids.insert(user.userId);
  }
  EXPECT_EQ(ids.size(), users.size());  // 62^10 IDs: a repeat here means a broken source
}

TEST(RandomUsers, OutOfRangeValues) {
  EXPECT_TRUE(RandomUsers(0, 10, 10).empty());
  EXPECT_TRUE(RandomUsers(-3, 10, 10).empty());
  // Zero and negative lengths still give the asked users, each with empty strings.
  std::vector<UserItem> users = RandomUsers(2, 0, -1);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].userId, "");
  EXPECT_EQ(users[0].password, "");
  // Over-long lengths are cut, the ID to kMaxRandomTextLength and the password to
  // kMaxPasswordBytes.
  users = RandomUsers(1, 1000, kMaxRandomTextLength + 1);
  EXPECT_EQ(users[0].userId.size(), static_cast<std::size_t>(kMaxRandomTextLength));
  EXPECT_EQ(users[0].password.size(), kMaxPasswordBytes);
  EXPECT_EQ(RandomUsers(kMaxRandomUsers + 1, 1, 1).size(), static_cast<std::size_t>(kMaxRandomUsers));
}

}  // namespace
}  // namespace quorvel

// Which accounts the user list format can carry, and the list files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/user_list_file.h"
#include "engine/user_list_text.h"
#include "tests/support/replace_faults.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

TEST(UserListCarriesWhole, AwkwardFields) {
  struct Case {
    UserItem user;
    bool carried;
  } cases[] = {
      {{"alice", "pw", "a@example.org", "note"}, true},
      {{"alice", "", "", ""}, true},
      {{"smith, john", "p,w", "a,b", "x, y"}, true},
      {{"  lead", "pw", "m", "n"}, true},
      {{"alice", "pw", "m", "\"quoted\" word"}, true},
      {{"alice", "pw", "m", "a, \"b\""}, true},  // quoted, and its inner quotes pair up
      {{"a\rb", "pw", "m", "n"}, true},                  // a lone CR inside stays
      {{"", "pw", "m", "n"}, false},                     // dropped on import
      {{"alice", "pw ", "m", "n"}, false},               // trailing white space cut
      {{"alice", "pw", "m", "line\r\nbreak"}, false},
      {{"alice", "pw", "m", "line\nbreak"}, false},
      {{"alice", "pw", "m", "say \"hi"}, false},         // odd quote count
      {{"alice", "pw", "m", "\"hi\""}, false},           // enclosing quotes are taken off
      {{"alice", "pw", "m", "a, \"b"}, false},           // quote inside a quoted field
      {{"o\"hara", "pw", "m", "\"x\""}, false},          // the first quote hides the separators
      {{"alice", "pw", "\"a,b", "n"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserListCarriesWhole(c.user), c.carried)
        << c.user.userId << "|" << c.user.password << "|" << c.user.email << "|" << c.user.notes;
  }
}

TEST(UserListCarriesWhole, OddQuoteSpoilsTheLinesAfterIt) {
  std::vector<UserItem> users = {{"a", "pw", "m", "say \"hi"}, {"b", "pw", "m", "n"}, {"c", "pw", "m", "n"}};
  EXPECT_EQ(UsersNotCarriedWhole(users), std::vector<std::size_t>{0});
  EXPECT_NE(ParseUserListText(FormatUserListText(users)), users);
}

// Lists of short fields drawn from the troublesome characters: whenever
// every account passes the check, the whole list reads back unchanged; an
// account that fails does not read back as itself in front of a plain one.
TEST(UsersNotCarriedWhole, AgreesWithTheRoundTrip) {
  std::mt19937 random(20240601);
  const std::string alphabet = "abcdef,\" \n\r";
  auto field = [&] {
    std::string text(random() % 4, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  const UserItem plain{"plain", "pw", "m", "n"};
  int carried = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<UserItem> users(1 + random() % 3);
    for (UserItem& user : users) user = {field(), field(), field(), field()};
    std::vector<std::size_t> refused = UsersNotCarriedWhole(users);
    if (refused.empty()) {
      ++carried;
      EXPECT_EQ(ParseUserListText(FormatUserListText(users)), users);
    } else {
      std::vector<UserItem> pair = {users[refused.front()], plain};
      EXPECT_NE(ParseUserListText(FormatUserListText(pair)), pair);
    }
  }
  EXPECT_GT(carried, 100);  // both branches were exercised
}

TEST(UserListFile, WritesAndReadsBack) {
  testing::TempDir dir;
  std::vector<UserItem> users = {{"alice", "pw,1", "a@example.org", "first, second"}, {"bob", "x", "", ""}};
  ASSERT_TRUE(WriteUserListFile(dir.File("users.txt"), users).ok());
  EXPECT_EQ(testing::ReadFile(dir.File("users.txt")),
            "alice,\"pw,1\",a@example.org,\"first, second\"\r\nbob,x,,\r\n");
  EXPECT_EQ(ReadUserListFile(dir.File("users.txt")), users);
}

TEST(UserListFile, IsReadableByItsOwnerOnlyEvenOverAFileOthersCouldRead) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  // A new file, and one that replaces a list the whole world could read.
  testing::WriteFile(dir.File("shared.txt"), "old,list,,\r\n");
  fs::permissions(dir.File("shared.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::others_read);
  for (const char* name : {"new.txt", "shared.txt"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteUserListFile(dir.File(name), {{"alice", "secret", "", ""}}).ok());
    EXPECT_EQ(fs::status(dir.File(name)).permissions() & fs::perms::all, ownerOnly);
    EXPECT_EQ(testing::ReadFile(dir.File(name)), "alice,secret,,\r\n");
  }
}

TEST(UserListFile, AFileWithAQuoteLeftOpenIsRefusedNamingTheLine) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("users.txt"), "alice,pw,,\r\nbob,pw,,6\" tall\r\ncarol,pw,,\r\n");
  std::string problem;
  EXPECT_FALSE(ReadUserListFile(dir.File("users.txt"), &problem).has_value());
  EXPECT_EQ(problem, "line 2 holds a double quote that the line does not close");
  EXPECT_FALSE(ReadUserListFile(dir.File("missing.txt"), &problem).has_value());
  EXPECT_EQ(problem, "the file cannot be read");
}

TEST(UserListFile, FailuresLeaveFilesAlone) {
  testing::TempDir dir;
  EXPECT_FALSE(ReadUserListFile(dir.File("missing.txt")).has_value());
  EXPECT_FALSE(WriteUserListFile(dir.File("no-folder/users.txt"), {{"a", "b", "", ""}}).ok());
  EXPECT_FALSE(testing::Exists(dir.File("no-folder")));
  // A folder in the way is not replaced.
  std::filesystem::create_directory(dir.File("taken.txt"));
  EXPECT_FALSE(WriteUserListFile(dir.File("taken.txt"), {{"a", "b", "", ""}}).ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("taken.txt")));
}

TEST(UserListFile, AFailedWriteKeepsTheOldListWholeAndSaysSo) {
  testing::TempDir dir;
  const std::string path = dir.File("users.txt");
  testing::WriteFile(path, "alice,old,,\r\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  testing::ExpectEveryFaultKeepsAWholeFile(path, [&](platform::FileEnv& env) {
    return WriteUserListFile(path, {{"alice", "new", "", ""}, {"bob", "pw", "", ""}}, env).ok();
  });
}

}  // namespace
}  // namespace quorvel

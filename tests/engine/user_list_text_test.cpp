/*
 * Checks the text form of a user list. ParseUserListText and ReadUserListText split
 * comma-separated lines into UserItem rows of user ID, password, e-mail and notes. An odd count of
 * double quotes carries a field across lines, and the reading reports problems as text.
 * FormatUserListText output parses back to the same rows. Table tests tag each failure with its
 * input text.
 */
#include "engine/user_list_text.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Short lines shift the fields: with two fields the second is the notes, and with three the third
// is; with five the fourth is dropped. Trailing blanks and a CR are cut but leading blanks stay,
// and a line with one field or no user ID gives no account.
TEST(ParseUserListText, WorkedLines) {
  struct Case {
    std::string line;
    std::vector<UserItem> expected;
  } cases[] = {
      {"alice,pw1,mail1,note1", {{"alice", "pw1", "mail1", "note1"}}},
      {"alice,pw1", {{"alice", "", "", "pw1"}}},
      {"alice,pw1,mail1", {{"alice", "pw1", "", "mail1"}}},
      {"alice,pw1,mail1,x,note1", {{"alice", "pw1", "mail1", "note1"}}},
      {"bob  ,pw2  ,m,n", {{"bob", "pw2", "m", "n"}}},
      {"  carol,pw,m,n \r", {{"  carol", "pw", "m", "n"}}},
      {"alice", {}},
      {",pw1,mail1,note1", {}},
      {"\"smith, john\",pw1,,", {{"smith, john", "pw1", "", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUserListText(c.line), c.expected) << c.line;
}

TEST(ParseUserListText, OddQuoteCountCarriesAcrossLines) {
  std::string text =
      "a,pw,m,say \"hi\r\n"   // one quote: count now odd
      "b,pw,m,n\r\n"          // ignored: no comma separates
      "c,pw,m,\"\r\n"         // the quote makes the count even again after it
      "d,pw,m,n";             // last line without a line end
  UserListReading reading = ReadUserListText(text);
  ASSERT_EQ(reading.users.size(), 2u);
  EXPECT_EQ(reading.users[0], (UserItem{"a", "pw", "m", "say \"hi"}));
  EXPECT_EQ(reading.users[1], (UserItem{"d", "pw", "m", "n"}));
  // ... which is why the reading names the line that left its quote open.
  EXPECT_FALSE(reading.ok());
  EXPECT_EQ(reading.openQuoteLine, 1u);
  EXPECT_EQ(reading.Problem(), "line 1 holds a double quote that the line does not close");
}

TEST(ReadUserListText, NamesTheFirstLineThatLeavesAQuoteOpen) {
  struct Case {
    std::string text;
    std::size_t openQuoteLine;
  } cases[] = {
      {"a,pw,m,n\r\nb,pw,m,say \"hi\"\r\n\"c, d\",pw,,\r\n", 0},
      {"a,pw,m,n\r\nb,\"pw,m,n\r\nc,pw,m,n\r\n", 2},
      {"a,pw,m,n\nb,pw,m,n\n\"", 3},
      {"a,pw,\"m\r\nb\",pw,m,n\r\nc,pw,m,\"\r\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadUserListText(c.text).openQuoteLine, c.openQuoteLine) << c.text;
}

// An empty expected problem means every account has a password. A line with no user ID is no
// account, so it is never named.
TEST(ReadUserListText, AnAccountWithoutAPasswordIsNamedWithWhereThePasswordGoes) {
  struct Case {
    const char* text;
    std::string problem;
  } cases[] = {
      {"alice,pw1,mail,notes\r\nbob,pw2,,\r\n", ""},
      {"alice,pw1,,\r\nbob,secret\r\n",
       "line 2 gives user \"bob\" no password: a line holds UserID,Password,E-mail,Notes in that order, and with "
       "only two fields the second is the notes (write \"bob,PASSWORD,,\" to give the password)"},
      {"no comma here\r\ncarol,,mail,notes\r\n",
       "line 2 gives user \"carol\" an empty password: a line holds UserID,Password,E-mail,Notes in that order, "
       "the password second"},
      {",pw,,\r\ndave,pw,,\r\n", ""},  // (a line without a user ID is no account)
  };
  for (const Case& c : cases) EXPECT_EQ(ReadUserListText(c.text).PasswordProblem(), c.problem) << c.text;
}

TEST(ReadUserListText, ByteOrderMarkIsNoPartOfTheFirstUserId) {
  std::vector<UserItem> users = ParseUserListText("\xEF\xBB\xBF" "alice,pw,m,n\r\nbob,pw2,,\r\n");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].userId, "alice");
  EXPECT_EQ(users[1].userId, "bob");
}

// A field holding a comma is quoted and each line ends with CRLF; the non-ASCII bytes and the
// leading blanks of the other rows survive the round trip.
TEST(UserListText, ExportThenImportGivesTheSameRows) {
  std::vector<UserItem> users = {{"alice", "pw,1", "a@example.org", "first, second"},
                                 {"b\xC3\xA9", "", "", ""},
                                 {"  lead", "pw", "m", "n"}};
  std::string text = FormatUserListText(users);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "alice,\"pw,1\",a@example.org,\"first, second\"\r\n");
  EXPECT_EQ(ParseUserListText(text), users);
}

}  // namespace
}  // namespace quorvel

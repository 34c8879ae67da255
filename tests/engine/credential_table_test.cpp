/*
 * Tests the credential table that a compatible lock run embeds in a page, a JavaScript "new
 * Array(...)" literal holding three quoted texts per account. Each account's texts are its user ID
 * digest, the content key wrapped under its password, and a password digest.
 * CredentialAccounts::Prepare checks the project and either returns accounts or fills a
 * RefusalReport. TableFor then builds the literal around a given content key. The helpers here
 * split the literal back into texts and unwrap a key, so entries can be checked directly. The last
 * test reads the table back through FindDefaultTable and DefaultContentKey.
 */
#include "engine/credential_table.h"

#include <gtest/gtest.h>

#include "engine/default_table.h"
#include "engine/encodings.h"
#include "engine/md5.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using testing::RecordingHost;

// The key is 64 characters. Wrapped, it encodes to 86 six-bit characters: 21 full groups of three
// bytes give 84, and the one leftover byte gives 2.
const std::string kKey = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01";

// Expects a literal whose quoted texts hold no quote character.
std::vector<std::string> SplitEntries(const std::string& table) {
  // "new Array(" ... ")" holding quoted texts separated by commas.
  std::vector<std::string> texts;
  // 10 is the length of "new Array(", and the 11th removed character is the closing ")".
  std::string body = table.substr(10, table.size() - 11);
  for (std::size_t at = 0; at < body.size();) {
    // at always sits on an opening quote, so the next quote after it closes the text.
    std::size_t close = body.find('"', at + 1);
    texts.push_back(body.substr(at + 1, close - at - 1));
    // Adding 2 skips the closing quote and the comma, landing on the next opening quote. After the
    // last text, at passes the end and the loop stops.
    at = close + 2;
  }
  return texts;
}

std::string Unwrap(const std::string& wrapped, const std::string& password) {
  std::string key = DecodeSixBit(wrapped);
  // The wrapping key is the password written twice.
  std::string wrapping = password + password;
  // The stream cipher restores data when applied twice with the same key, so this undoes the
  // wrapping. A wrong password yields other bytes.
  StreamCrypt(reinterpret_cast<const unsigned char*>(wrapping.data()), wrapping.size(),
              reinterpret_cast<unsigned char*>(key.data()), key.size());
  return key;
}

// The table a compatible run writes for the project, with content key kKey;
// a refusal goes to `host` as a run passes it on.
std::optional<std::string> TableOf(const CProjectData& project, RecordingHost& host) {
  // A failed Prepare leaves its reason in refusal, which is passed to the host so tests read it as
  // a run's message.
  RefusalReport refusal;
  std::optional<CredentialAccounts> accounts = CredentialAccounts::Prepare(project, refusal);
  if (!accounts) {
    host.ReportRefusal(refusal);
    return std::nullopt;
  }
  return accounts->TableFor(kKey);
}

TEST(CredentialTable, EntryHoldsDigestsAndTheWrappedKey) {
  std::string entry = BuildCredentialEntry("alice", "s3cret", kKey);
  // 158 = a 32-digit hex digest + 86 wrapped characters + another 32-digit digest (150), plus six
  // quotes and two commas.
  ASSERT_EQ(entry.size(), 158u);
  std::vector<std::string> texts = SplitEntries("new Array(" + entry + ")");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], Md5Hex("alice"));
  EXPECT_EQ(texts[1].size(), 86u);
  EXPECT_EQ(Unwrap(texts[1], "s3cret"), kKey);
  EXPECT_NE(Unwrap(texts[1], "s3creT"), kKey);
  // The third text is the hex MD5 of the password's hex MD5 joined with a fixed text.
  EXPECT_EQ(texts[2], Md5Hex(Md5Hex("s3cret") + "Qm7trWx2LpZk9vNe4HcY1oBd6uJf3sKaT0g"));
}

TEST(CredentialTable, MultiUserShapeAndOrder) {
  CProjectData project;
  project.users = {{"alice", "pw1", "a@example.org", "first"},
                   {"Alice", "pw1", "", ""},
                   {"alice", "other", "", ""},
                   {"", "pw0", "", ""}};
  RecordingHost host;
  auto table = TableOf(project, host);
  ASSERT_TRUE(table);
  EXPECT_TRUE(host.messages.empty());
  const std::size_t n = project.users.size();
  // For four accounts: 10 + 632 + 3 commas + the closing ")" = 646.
  EXPECT_EQ(table->size(), 10 + 158 * n + (n - 1) + 1);
  EXPECT_EQ(table->rfind("new Array(\"", 0), 0u);
  EXPECT_EQ(table->substr(table->size() - 2), "\")");
  EXPECT_EQ(table->find(",)"), std::string::npos);

  std::vector<std::string> texts = SplitEntries(*table);
  ASSERT_EQ(texts.size(), 3 * n);
  // Account k's texts start at index 3k. So 0, 3, 6 and 9 are ID digests, and 1, 4, 7 and 10 are
  // wrapped keys.
  EXPECT_EQ(texts[0], texts[6]);                // same user ID, same digest, not merged
  EXPECT_NE(texts[0], texts[3]);                // case matters
  // Equal passwords give equal wrapped keys, so the wrapping adds nothing random per entry.
  EXPECT_EQ(texts[1], texts[4]);                // same password, same wrapped key
  EXPECT_EQ(texts[2], texts[5]);
  EXPECT_EQ(texts[9], Md5Hex(""));              // empty user ID is digested like any text
  // The empty user ID is accepted and its key opens with its password.
  EXPECT_EQ(Unwrap(texts[10], "pw0"), kKey);
  EXPECT_EQ(Unwrap(texts[7], "other"), kKey);
}

TEST(CredentialTable, SinglePasswordModeIgnoresUsers) {
  CProjectData project;
  project.singlePasswordMode = true;
  project.singlePassword = "shared";
  project.users = {{"alice", "pw1", "", ""}};
  RecordingHost host;
  auto table = TableOf(project, host);
  ASSERT_TRUE(table);
  // The users list is ignored. The only entry has user ID "default" and the shared password.
  EXPECT_EQ(*table, "new Array(" + BuildCredentialEntry("default", "shared", kKey) + ")");
  EXPECT_EQ(table->size(), 10u + 158u + 1u);
}

TEST(CredentialTable, RefusalsShowTheirMessage) {
  // Each case gives the project settings and the single message that the refusal must produce. The
  // refusal names a user by ID, with control characters escaped as \r, \n and \x01.
  struct Case {
    const char* name;
    bool single;
    std::string singlePassword;
    std::vector<UserItem> users;
    std::string message;
  } cases[] = {
      {"no password", true, "", {{"alice", "pw", "", ""}}, "No password!"},
      {"no users", false, "ignored", {}, "No username/password in the user list!"},
      {"long shared password", true, std::string(129, 'x'), {}, "The password is longer than 128 bytes!"},
      {"long account password",
       false,
       "",
       {{"alice", "ok", "", ""}, {"bob", std::string(129, 'x'), "", ""}},
       "The password of user \"bob\" is longer than 128 bytes!"},
      // An empty password would let anyone unwrap the key from the page.
      {"empty account password", false, "", {{"", "ok", "", ""}, {"bob", "", "", ""}},
       "The password of user \"bob\" is empty!"},
      {"user ID with a line break", false, "", {{"bo\r\nb\x01", "pw", "", ""}},
       "The user ID of user \"bo\\r\\nb\\x01\" holds a line break or another control character!"},
      {"password with a line break", false, "", {{"bob", "pw\n", "", ""}},
       "The password of user \"bob\" holds a line break or another control character!"},
  };
  for (const Case& c : cases) {
    CProjectData project;
    project.singlePasswordMode = c.single;
    project.singlePassword = c.singlePassword;
    project.users = c.users;
    RecordingHost host;
    // A refused project yields no table and exactly one message.
    EXPECT_FALSE(TableOf(project, host)) << c.name;
    EXPECT_EQ(host.messages, std::vector<std::string>{c.message}) << c.name;
  }
}

// A table read back the way a page's script reads it: each account opens
// the content key with its own password, and no account with another's.
TEST(CredentialTable, EveryAccountOpensItsTableWithItsOwnPasswordOnly) {
  CProjectData project;
  for (int k = 0; k < 40; ++k)
    project.users.push_back({"user" + std::to_string(k), std::string(1 + k * 3, static_cast<char>('!' + k)), "", ""});
  RefusalReport refusal;
  auto accounts = CredentialAccounts::Prepare(project, refusal);
  ASSERT_TRUE(accounts);
  EXPECT_EQ(accounts->size(), 40u);
  for (int run = 0; run < 3; ++run) {
    // A fresh random 64-character key is drawn on each run, so the table is not tied to kKey.
    const std::string key = RandomText(64);
    const std::string page = "<script>var t = " + accounts->TableFor(key) + ";</script>";
    std::optional<DefaultTable> table = FindDefaultTable(page);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->entries.size(), 40u);
    // end is the offset just past the table literal.
    EXPECT_EQ(page.substr(table->end), ";</script>");
    for (std::size_t k = 0; k < project.users.size(); ++k) {
      const UserItem& user = project.users[k];
      EXPECT_EQ(DefaultContentKey(*table, user.userId, user.password), key) << user.userId;
      const UserItem& other = project.users[(k + 1) % project.users.size()];
      // The next account's password must fail, and so must the right password with a trailing
      // space added to the ID.
      EXPECT_FALSE(DefaultContentKey(*table, user.userId, other.password)) << user.userId;
      EXPECT_FALSE(DefaultContentKey(*table, user.userId + " ", user.password)) << user.userId;
    }
  }
  project.singlePasswordMode = true;
  project.singlePassword = "shared";
  // The same refusal report is reused for the second Prepare.
  accounts = CredentialAccounts::Prepare(project, refusal);
  ASSERT_TRUE(accounts);
  const std::string single = accounts->TableFor(kKey);
  std::optional<DefaultTable> table = FindDefaultTable(single);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->entries.size(), 1u);
  EXPECT_EQ(DefaultContentKey(*table, "default", "shared"), kKey);
  // In single-password mode, listed users such as user0 no longer have an entry.
  EXPECT_FALSE(DefaultContentKey(*table, "user0", "shared"));
}

TEST(CredentialTable, PasswordOfExactly128BytesIsAccepted) {
  CProjectData project;
  // 128 bytes is the limit, and bytes above ASCII such as 0xE9 are not refused as control
  // characters.
  std::string password(128, '\xE9');
  project.users = {{"max", password, "", ""}};
  RecordingHost host;
  auto table = TableOf(project, host);
  ASSERT_TRUE(table);
  EXPECT_EQ(Unwrap(SplitEntries(*table)[1], password), kKey);
}

}  // namespace
}  // namespace quorvel

// The strong page format against published test vectors and against node's
// crypto module, which computes the same values independently in this run.
#include "engine/strong_format.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/page_recovery.h"
#include "platform/file_system.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel::strong {
namespace {

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string BytesOf(const Key& key) { return std::string(reinterpret_cast<const char*>(key.data()), key.size()); }

std::string Hex(const Key& key) { return Hex(BytesOf(key)); }

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

Key KeyFromHex(std::string_view hex) {
  const std::string bytes = FromHex(hex);
  Key key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Runs `script` with node and returns what it prints, without the final
// line break. The test fails when node is missing or the script fails.
std::string RunNode(const std::string& script) {
  testing::TempDir dir;
  const std::string path = dir.File("check.js");
  std::ofstream(path) << script;
  const std::string command = std::string(QUORVEL_NODE_PATH) + " " + path + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start " << QUORVEL_NODE_PATH;
    return "";
  }
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << "node failed (run scripts/install-deps.sh if it is missing): " << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A JavaScript string literal of `bytes`, as a Buffer.
std::string JsBuffer(std::string_view bytes) { return "Buffer.from('" + Hex(bytes) + "', 'hex')"; }

TEST(StrongFormatTest, PrimitivesMatchPublishedVectors) {
  // PBKDF2-HMAC-SHA256 (RFC 7914, section 11), first 32 bytes.
  EXPECT_EQ(Hex(DeriveKey("passwd", "salt", "", 1)), "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
  EXPECT_EQ(Hex(DeriveKey("Password", "Na", "Cl", 80000)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
  // HMAC-SHA256 (RFC 4231, test case 2).
  EXPECT_EQ(Hex(UserTag("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // AES-256-GCM (test cases 13 and 14 of the GCM paper by McGrew and Viega).
  const Key zeroKey{};
  const std::string zeroNonce(kNonceBytes, '\0');
  EXPECT_EQ(Hex(Seal(zeroKey, zeroNonce, "")), Hex(zeroNonce) + "530f8afbc74536b9a963b4f1c4cb738b");
  EXPECT_EQ(Hex(Seal(zeroKey, zeroNonce, std::string(16, '\0'))),
            Hex(zeroNonce) + "cea7403d4d606b6e074ec5d3baf39d18" + "d0d1c8a799996bf0265b98b5d48ab919");
}

// Node's crypto module computes an account's secret, tag and wrapping key
// from the definitions, for password accounts and share links.
TEST(StrongFormatTest, DerivationAndTagsMatchNode) {
  struct Case {
    std::string userId, password;
    std::uint32_t iterations;
  };
  const std::vector<Case> cases = {
      {"alice", "correct horse", 1000},
      {"jürgen", "pässwörd€日本", 2000},
      {"", "x", 1},
      {"default", "the shared password", kDefaultIterations},  // what pages carry by default
  };
  const std::string salt = FromHex("000102030405060708090a0b0c0d0e0f");
  const std::string keysOfSecret =
      "const keys = (s) => c.createHmac('sha256', s).update('user tag').digest('hex') + ' ' + "
      "c.createHmac('sha256', s).update('wrapping key').digest('hex');\n";
  for (const Case& c : cases) {
    const AccountKeys keys = KeysOf(AccountSecret(c.userId, c.password, salt, c.iterations));
    const std::string expected = RunNode(
        "const c = require('crypto');\n" + keysOfSecret +
        "const salt = " + JsBuffer(salt) + ";\n"
        "const idHash = c.createHash('sha256').update(" + JsBuffer(c.userId) + ").digest();\n"
        "const secret = c.pbkdf2Sync(" + JsBuffer(c.password) + ", Buffer.concat([salt, idHash]), " +
        std::to_string(c.iterations) + ", 32, 'sha256');\n"
        "console.log(keys(secret));\n");
    EXPECT_EQ(Hex(keys.userTag) + " " + Hex(keys.wrappingKey), expected) << c.userId;
  }
  const Key linkKey = KeyFromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  const AccountKeys link = KeysOf(LinkSecret(linkKey, salt));
  EXPECT_EQ(Hex(link.userTag) + " " + Hex(link.wrappingKey),
            RunNode("const c = require('crypto');\n" + keysOfSecret +
                    "const secret = c.createHmac('sha256', " + JsBuffer(BytesOf(linkKey)) +
                    ").update(Buffer.concat([Buffer.from('share link'), " + JsBuffer(salt) + "])).digest();\n"
                    "console.log(keys(secret));\n"));
}

// A user ID is named by a tag that needs its password too: without the
// password a guessed user ID cannot be confirmed any faster than a login.
TEST(StrongFormatTest, TagOfAUserIdDependsOnItsPassword) {
  const std::string salt(kSaltBytes, 's');
  const AccountKeys first = KeysOf(AccountSecret("alice", "one password", salt, 1000));
  const AccountKeys second = KeysOf(AccountSecret("alice", "another password", salt, 1000));
  const AccountKeys again = KeysOf(AccountSecret("alice", "one password", salt, 1000));
  EXPECT_NE(first.userTag, second.userTag);
  EXPECT_EQ(first.userTag, again.userTag);
  EXPECT_EQ(first.wrappingKey, again.wrappingKey);
  // Another salt (another run) or another count gives other tags.
  EXPECT_NE(KeysOf(AccountSecret("alice", "one password", std::string(kSaltBytes, 't'), 1000)).userTag,
            first.userTag);
  EXPECT_NE(KeysOf(AccountSecret("alice", "one password", salt, 1001)).userTag, first.userTag);
}

// Node reads a table and payload the engine wrote, exactly as a page's
// script does: derive the account's secret, find it by its tag, unwrap,
// decrypt; and the same with a share link's key.
TEST(StrongFormatTest, NodeOpensWhatTheEngineSeals) {
  const std::vector<StrongAccounts::Credentials> accounts = {{"alice", "wonder land"}, {"bob", "builder"}};
  std::optional<StrongAccounts> prepared = StrongAccounts::Derive(accounts, 1000);
  ASSERT_TRUE(prepared);
  const Key linkKey = RandomKey();
  prepared->AddLinks({RandomKey(), linkKey});
  const Key contentKey = RandomKey();
  const std::string content = std::string("<p>Gr\xc3\xbc\xc3\x9f" "e</p>") + std::string(1, '\0') + "after a zero byte";
  const std::string table = prepared->TableFor(contentKey);
  const std::string payload = SealPayload(contentKey, RandomBytes(kNonceBytes), content);
  const std::string opened = RunNode(
      "const c = require('crypto');\n"
      "const table = " + table + ";\n"
      "const payload = Buffer.from('" + payload + "', 'base64');\n"
      "const salt = Buffer.from(table.salt, 'base64');\n"
      "const open = (key, sealed) => {\n"
      "  const d = c.createDecipheriv('aes-256-gcm', key, sealed.subarray(0, 12));\n"
      "  d.setAuthTag(sealed.subarray(sealed.length - 16));\n"
      "  return Buffer.concat([d.update(sealed.subarray(12, sealed.length - 16)), d.final()]);\n"
      "};\n"
      "const contentKeyOf = (secret) => {\n"
      "  const tag = c.createHmac('sha256', secret).update('user tag').digest('base64');\n"
      "  const entry = table.accounts.find((a) => a[0] === tag);\n"
      "  return open(c.createHmac('sha256', secret).update('wrapping key').digest(), Buffer.from(entry[1], 'base64'));\n"
      "};\n"
      "const bob = c.pbkdf2Sync('builder', Buffer.concat([salt, c.createHash('sha256').update('bob').digest()]), "
      "table.iterations, 32, 'sha256');\n"
      "const link = c.createHmac('sha256', " + JsBuffer(BytesOf(linkKey)) +
      ").update(Buffer.concat([Buffer.from('share link'), salt])).digest();\n"
      "const contentKey = contentKeyOf(bob);\n"
      "console.log(table.strong + ' ' + table.kdf + ' ' + table.cipher + ' ' + table.accounts.length + ' ' + "
      "contentKey.toString('hex') + ' ' + contentKeyOf(link).toString('hex') + ' ' + "
      "open(contentKey, payload).toString('hex'));\n");
  EXPECT_EQ(opened, "2 PBKDF2-SHA256 AES-256-GCM 4 " + Hex(contentKey) + " " + Hex(contentKey) + " " + Hex(content));
}

TEST(StrongFormatTest, EngineOpensWhatNodeSeals) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string sealedHex = RunNode(
      "const c = require('crypto');\n"
      "const nonce = Buffer.from('00112233445566778899aabb', 'hex');\n"
      "const e = c.createCipheriv('aes-256-gcm', Buffer.from('" + key + "'), nonce);\n"
      "const body = Buffer.concat([e.update('page made by node'), e.final()]);\n"
      "console.log(Buffer.concat([nonce, body, e.getAuthTag()]).toString('base64'));\n");
  Key k;
  std::copy(key.begin(), key.end(), k.begin());
  EXPECT_EQ(OpenPayload(k, sealedHex), "page made by node");
}

TEST(StrongFormatTest, PayloadInPiecesEqualsWholeAndOpens) {
  const Key key = KeyFromHex("7f00000000000000000000000000000000000000000000000000000000000001");
  const std::string nonce = FromHex("a0a1a2a3a4a5a6a7a8a9aaab");
  std::string content;
  for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>(i * 7));
  const std::string whole = SealPayload(key, nonce, content);
  EXPECT_EQ(whole.size(), (kNonceBytes + content.size() + kTagBytes + 2) / 3 * 4);
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{64}}) {
    PayloadSealer sealer(key, nonce);
    std::string text;
    std::string bytes = content;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      std::string out(PayloadSealer::MaxOutput(n), '\0');
      out.resize(sealer.Seal(reinterpret_cast<unsigned char*>(bytes.data()) + at, n, out.data()));
      text += out;
    }
    std::string last(PayloadSealer::kMaxFinish, '\0');
    last.resize(sealer.Finish(last.data()));
    EXPECT_EQ(text + last, whole) << "pieces of " << piece;
  }
  EXPECT_EQ(OpenPayload(key, whole), content);
  EXPECT_EQ(OpenPayload(key, SealPayload(key, nonce, "")), "");
}

TEST(StrongFormatTest, ChangedPayloadOrWrongKeyIsRefused) {
  const Key key = RandomKey();
  const std::string payload = SealPayload(key, RandomBytes(kNonceBytes), "secret page");
  Key otherKey = key;
  otherKey[0] ^= 1;
  EXPECT_FALSE(OpenPayload(otherKey, payload));
  // Any changed character: the nonce, the cipher text or the tag.
  for (std::size_t at : {std::size_t{0}, std::size_t{20}, payload.size() - 6}) {
    std::string changed = payload;
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(OpenPayload(key, changed)) << "character " << at;
  }
  EXPECT_FALSE(OpenPayload(key, payload.substr(0, payload.size() - 4)));
  EXPECT_FALSE(OpenPayload(key, "not base64!"));
}

TEST(StrongFormatTest, TableReadsBackAndOpensForEachAccountOnly) {
  const std::vector<StrongAccounts::Credentials> accounts = {
      {"alice", "wonder land"}, {"bob", "builder"}, {"bob", "second bob"}, {"", "empty id"}};
  std::optional<StrongAccounts> prepared = StrongAccounts::Derive(accounts, 1000);
  ASSERT_TRUE(prepared);
  const Key contentKey = RandomKey();
  const std::string page = "<script>var ACCOUNTS = " + prepared->TableFor(contentKey) + ";</script>";
  std::optional<StrongTable> table = FindStrongTable(page);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->iterations, 1000u);
  EXPECT_EQ(table->salt, prepared->salt());
  EXPECT_EQ(table->entries.size(), accounts.size());
  EXPECT_EQ(page.substr(table->end), ";</script>");
  EXPECT_TRUE(TableStartsAt(page.substr(table->begin)));

  for (const auto& account : accounts) {
    std::optional<StrongLogin> login = LogIn(*table, account.userId, account.password);
    ASSERT_TRUE(login) << account.userId;
    EXPECT_EQ(login->contentKey, contentKey);
    EXPECT_EQ(UnwrapContentKey(*table, login->userTag, login->derivedKey), contentKey);
  }
  // A wrong password, a wrong user ID, another account's password, and
  // letter case of the user ID.
  EXPECT_FALSE(LogIn(*table, "alice", "wonder land!"));
  EXPECT_FALSE(LogIn(*table, "carol", "wonder land"));
  EXPECT_FALSE(LogIn(*table, "alice", "builder"));
  EXPECT_FALSE(LogIn(*table, "Alice", "wonder land"));
}

TEST(StrongFormatTest, EachTableWrapsTheKeyAfresh) {
  std::optional<StrongAccounts> prepared = StrongAccounts::Derive({{"alice", "pw"}, {"bob", "pw"}}, 1000);
  ASSERT_TRUE(prepared);
  const Key contentKey = RandomKey();
  std::optional<StrongTable> first = FindStrongTable(prepared->TableFor(contentKey));
  std::optional<StrongTable> second = FindStrongTable(prepared->TableFor(contentKey));
  ASSERT_TRUE(first && second);
  // Same password, same salt: the tags differ by user ID, and no wrapped
  // key repeats, neither between accounts nor between pages.
  EXPECT_NE(first->entries[0].userTag, first->entries[1].userTag);
  EXPECT_NE(first->entries[0].wrappedKey, first->entries[1].wrappedKey);
  EXPECT_NE(first->entries[0].wrappedKey, second->entries[0].wrappedKey);
  // A new run draws a new salt.
  std::optional<StrongAccounts> again = StrongAccounts::Derive({{"alice", "pw"}}, 1000);
  ASSERT_TRUE(again);
  EXPECT_NE(again->salt(), prepared->salt());
}

TEST(StrongFormatTest, DamagedTablesAreNotRead) {
  std::optional<StrongAccounts> prepared = StrongAccounts::DeriveWithSalt({{"alice", "pw"}}, 1000, std::string(16, 'S'));
  ASSERT_TRUE(prepared);
  const std::string table = prepared->TableFor(RandomKey());
  ASSERT_TRUE(FindStrongTable(table));
  const std::vector<std::pair<std::string, std::string>> damages = {
      {"\"iterations\":1000", "\"iterations\":01000"},
      {"\"iterations\":1000", "\"iterations\":0"},
      {"\"iterations\":1000", "\"iterations\":99999999"},
      {"\"iterations\":1000", "\"iterations\":"},
      {"\"strong\":2", "\"strong\":3"},
      {"\"strong\":2", "\"strong\":"},
      {"\"strong\":2", "\"strong\":22"},
      {"AES-256-GCM", "AES-128-GCM"},
      {"]]}", "]]"},
      {"]]}", "],]}"},
  };
  for (const auto& [from, to] : damages) {
    std::string damaged = table;
    damaged.replace(damaged.find(from), from.size(), to);
    EXPECT_FALSE(FindStrongTable(damaged)) << to;
  }
  EXPECT_FALSE(FindStrongTable(table.substr(0, table.size() - 1)));
  EXPECT_FALSE(FindStrongTable("new Array(\"x\")"));
}

// Pages locked before the user tag went through the stretched key carry
// version 1 tables: they are still read, and their accounts still log in.
TEST(StrongFormatTest, VersionOneTablesStillOpen) {
  const std::string salt(kSaltBytes, '\x07');
  const Key contentKey = RandomKey();
  std::string table = std::string(kTableOpening) + "1" + std::string(kTableKdf) + "1000" +
                      std::string(kTableCipherAndSalt) + "\"" + Base64(salt) + "\"" + std::string(kTableAccountsOpening);
  for (const auto& [userId, password] : {std::pair{"alice", "wonder land"}, std::pair{"bob", "builder"}}) {
    const std::string tag = UserTag(salt, userId);
    const std::string wrapped = Seal(DeriveKey(password, salt, tag, 1000), RandomBytes(kNonceBytes), BytesOf(contentKey));
    table += std::string(table.back() == ']' ? "," : "") + "[\"" + Base64(tag) + "\",\"" + Base64(wrapped) + "\"]";
  }
  table += "]}";
  const std::string page = "<script type=\"text/plain\">" + table + "</script>";
  std::optional<StrongTable> read = FindStrongTable(page);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, 1);
  EXPECT_EQ(read->entries.size(), 2u);
  EXPECT_TRUE(TableStartsAt(page.substr(read->begin)));
  std::optional<StrongLogin> bob = LogIn(*read, "bob", "builder");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->contentKey, contentKey);
  EXPECT_FALSE(LogIn(*read, "bob", "wonder land"));
  // Read as version 2, the same accounts open nothing.
  StrongTable asVersionTwo = *read;
  asVersionTwo.version = 2;
  EXPECT_FALSE(LogIn(asVersionTwo, "bob", "builder"));
  EXPECT_FALSE(OpenWithLink(*read, RandomKey()));
}

// A page of a run with assets carries the site key and the worker's path
// sealed under its content key: every account reaches them through the
// content key it opens, and nothing else does. Node opens the member the
// same way, independently.
TEST(StrongFormatTest, SiteMemberOpensWithThePagesContentKeyOnly) {
  std::optional<StrongAccounts> prepared =
      StrongAccounts::Derive({{"alice", "wonder land"}, {"bob", "builder"}}, 1000);
  ASSERT_TRUE(prepared);
  const Key contentKey = RandomKey();
  const SiteAccess site{RandomKey(), "../../qv-asset-worker.js"};
  const std::string table = prepared->TableFor(contentKey, &site);
  const std::string page = "<script type=\"text/plain\">" + table + "</script>";
  std::optional<StrongTable> read = FindStrongTable(page);
  ASSERT_TRUE(read);
  EXPECT_EQ(page.substr(read->end), "</script>");
  EXPECT_TRUE(TableStartsAt(page.substr(read->begin)));
  EXPECT_EQ(read->sealedSite.size(), kNonceBytes + kKeyBytes + site.workerPath.size() + kTagBytes);
  for (const auto& [user, password] : {std::pair{"alice", "wonder land"}, std::pair{"bob", "builder"}}) {
    std::optional<StrongLogin> login = LogIn(*read, user, password);
    ASSERT_TRUE(login) << user;
    EXPECT_EQ(OpenSite(*read, login->contentKey), site) << user;
  }
  EXPECT_FALSE(OpenSite(*read, RandomKey()));
  // The site key is nowhere in the page's text.
  EXPECT_EQ(page.find(Base64(BytesOf(site.siteKey)).substr(0, 40)), std::string::npos);

  const std::string opened = RunNode(
      "const c = require('crypto');\n"
      "const table = " + table + ";\n"
      "const sealed = Buffer.from(table.site, 'base64');\n"
      "const d = c.createDecipheriv('aes-256-gcm', " + JsBuffer(BytesOf(contentKey)) + ", sealed.subarray(0, 12));\n"
      "d.setAuthTag(sealed.subarray(sealed.length - 16));\n"
      "const plain = Buffer.concat([d.update(sealed.subarray(12, sealed.length - 16)), d.final()]);\n"
      "console.log(plain.subarray(0, 32).toString('hex') + ' ' + plain.subarray(32).toString('utf8'));\n");
  EXPECT_EQ(opened, Hex(site.siteKey) + " " + site.workerPath);

  // Without a site the table is as before: no member, nothing opens.
  std::optional<StrongTable> plain = FindStrongTable(prepared->TableFor(contentKey));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->sealedSite.empty());
  EXPECT_FALSE(OpenSite(*plain, contentKey));
  EXPECT_EQ(prepared->TableFor(contentKey).find("\"site\""), std::string::npos);
}

TEST(StrongFormatTest, DamagedSiteMembersAreRefused) {
  std::optional<StrongAccounts> prepared = StrongAccounts::Derive({{"alice", "pw"}}, 1000);
  ASSERT_TRUE(prepared);
  const Key contentKey = RandomKey();
  const SiteAccess site{RandomKey(), "qv-asset-worker.js"};
  const std::string table = prepared->TableFor(contentKey, &site);
  const std::size_t member = table.find(kTableSiteOpening);
  ASSERT_NE(member, std::string::npos);
  const std::size_t value = member + kTableSiteOpening.size() + 1;
  const std::string sealedText = table.substr(value, table.size() - value - 2);
  const std::string head = table.substr(0, member);
  // Not a table: a member that is not one base64 text of a sealed key and
  // path, or anything after it.
  for (const std::string& damaged :
       {head + ",\"site\":\"\"}", head + ",\"site\":\"" + sealedText.substr(0, 40) + "\"}",
        head + ",\"site\":" + sealedText + "}", head + ",\"site\":\"" + sealedText + "\",\"more\":1}",
        head + ",\"site\":\"" + sealedText + "!\"}", head + ",\"site\":\"" + sealedText + "\"",
        head + ",\"site\":\"" + Base64(std::string(kNonceBytes + kKeyBytes + kMaxWorkerPathBytes + kTagBytes + 1, 'x')) +
            "\"}"}) {
    EXPECT_FALSE(FindStrongTable(damaged)) << damaged.substr(member);
  }
  // A table that reads, but whose member was changed: the accounts open
  // the page, the member opens nothing.
  std::string changed = table;
  changed[value + 30] = changed[value + 30] == 'A' ? 'B' : 'A';
  std::optional<StrongTable> read = FindStrongTable(changed);
  ASSERT_TRUE(read);
  std::optional<StrongLogin> login = LogIn(*read, "alice", "pw");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->contentKey, contentKey);
  EXPECT_FALSE(OpenSite(*read, contentKey));
  // A worker path no page may carry leaves the member out.
  for (const std::string& path : {std::string(), std::string(kMaxWorkerPathBytes + 1, 'a')}) {
    const SiteAccess bad{RandomKey(), path};
    EXPECT_EQ(prepared->TableFor(contentKey, &bad).find("\"site\""), std::string::npos);
  }
}

// A strong page an earlier build locked (kept as a fixture) still reads:
// its table, its account and its content, and it carries no site.
TEST(StrongFormatTest, PageLockedByAnEarlierBuildStillOpens) {
  const std::optional<std::string> page =
      platform::ReadWholeFile(testing::TestFixturePath("pages/old_strong_page.htm"));
  ASSERT_TRUE(page);
  std::optional<StrongTable> table = FindStrongTable(*page);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->version, 2);
  EXPECT_TRUE(table->sealedSite.empty());
  std::optional<StrongLogin> login = LogIn(*table, "reader", "old page 1");
  ASSERT_TRUE(login);
  EXPECT_FALSE(OpenSite(*table, login->contentKey));
  EXPECT_FALSE(LogIn(*table, "reader", "old page 2"));
  const RecoveredPage recovered = RecoverPage(*page, "reader", "old page 1");
  ASSERT_EQ(recovered.status, RecoveredPage::Status::kRecovered);
  EXPECT_THAT(recovered.content, ::testing::HasSubstr("<title>Kept from before</title>"));
  EXPECT_THAT(recovered.content, ::testing::HasSubstr("caf\xc3\xa9 lantern."));
}

// A share link is an account of its own with a random key: its key opens
// the pages of every run that lists it, and nothing once a run leaves it
// out; a new run's salt gives its entry a new tag.
TEST(StrongFormatTest, ShareLinksOpenTheRunsThatListThem) {
  const Key kept = RandomKey(), dropped = RandomKey();
  std::optional<StrongAccounts> first = StrongAccounts::Derive({{"alice", "pw"}}, 1000);
  ASSERT_TRUE(first);
  first->AddLinks({kept, dropped});
  EXPECT_EQ(first->size(), 3u);
  const Key contentKey = RandomKey();
  std::optional<StrongTable> table = FindStrongTable(first->TableFor(contentKey));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->version, kTableVersion);
  EXPECT_EQ(OpenWithLink(*table, kept), contentKey);
  EXPECT_EQ(OpenWithLink(*table, dropped), contentKey);
  Key other = kept;
  other[31] ^= 1;
  EXPECT_FALSE(OpenWithLink(*table, other));
  // The link's key is no password: it does not log in as a user ID.
  EXPECT_FALSE(LogIn(*table, "", std::string(BytesOf(kept))));

  std::optional<StrongAccounts> second = StrongAccounts::Derive({{"alice", "pw"}}, 1000);
  ASSERT_TRUE(second);
  second->AddLinks({kept});
  const Key secondKey = RandomKey();
  std::optional<StrongTable> again = FindStrongTable(second->TableFor(secondKey));
  ASSERT_TRUE(again);
  EXPECT_EQ(OpenWithLink(*again, kept), secondKey);
  EXPECT_FALSE(OpenWithLink(*again, dropped));
  EXPECT_NE(KeysOf(LinkSecret(kept, table->salt)).userTag, KeysOf(LinkSecret(kept, again->salt)).userTag);
}

TEST(StrongFormatTest, DerivationCanBeCancelled) {
  int asked = 0;
  std::optional<StrongAccounts> prepared = StrongAccounts::Derive(
      std::vector<StrongAccounts::Credentials>(50, {"user", "password"}), 1000, [&] { return ++asked >= 2; });
  EXPECT_FALSE(prepared);
  EXPECT_GE(asked, 2);
}

std::vector<StrongAccounts::Credentials> NumberedAccounts(std::size_t count) {
  std::vector<StrongAccounts::Credentials> accounts;
  for (std::size_t i = 0; i < count; ++i) accounts.push_back({"user" + std::to_string(i), "pw" + std::to_string(i)});
  return accounts;
}

// Whether every account logs in to a table made from `prepared` with its
// own password, and no account with another's.
void ExpectEachAccountOpens(const StrongAccounts& prepared, const std::vector<StrongAccounts::Credentials>& accounts,
                            const std::string& label) {
  const Key contentKey = RandomKey();
  std::optional<StrongTable> table = FindStrongTable(prepared.TableFor(contentKey));
  ASSERT_TRUE(table) << label;
  for (const StrongAccounts::Credentials& account : accounts) {
    std::optional<StrongLogin> login = LogIn(*table, account.userId, account.password);
    ASSERT_TRUE(login) << label << ": " << account.userId;
    EXPECT_EQ(login->contentKey, contentKey) << label;
    EXPECT_FALSE(LogIn(*table, account.userId, account.password + "x")) << label;
  }
}

TEST(StrongFormatTest, KeptKeysSpareEveryStretchOfTheSameAccounts) {
  const std::vector<StrongAccounts::Credentials> accounts = NumberedAccounts(1000);
  KeptKeys kept;
  std::optional<StrongAccounts> first = StrongAccounts::DeriveKeeping(accounts, 2, kept);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->stretched(), 1000u);
  EXPECT_EQ(kept.salt, first->salt());
  EXPECT_EQ(kept.iterations, 2u);
  ASSERT_EQ(kept.accounts.size(), 1000u);

  const KeptKeys keptAfterFirst = kept;
  std::size_t progressCalls = 0;
  std::optional<StrongAccounts> second = StrongAccounts::DeriveKeeping(
      accounts, 2, kept, {}, [&](std::size_t, std::size_t) { ++progressCalls; });
  ASSERT_TRUE(second);
  EXPECT_EQ(second->stretched(), 0u);
  EXPECT_EQ(progressCalls, 0u);
  EXPECT_EQ(second->salt(), first->salt());
  EXPECT_EQ(kept, keptAfterFirst);
  // The kept keys are the ones the passwords give.
  const std::vector<StrongAccounts::Credentials> some = {accounts[0], accounts[517], accounts[999]};
  ExpectEachAccountOpens(*second, some, "kept");
}

// Any change of what a key is stretched from stretches that key again, and
// only that one; a key is taken only for the user ID and password it was
// made from.
TEST(StrongFormatTest, KeptKeysAreTakenOnlyForTheSameAccountSaltAndCount) {
  struct Case {
    const char* change;
    std::function<void(std::vector<StrongAccounts::Credentials>&, std::uint32_t&, KeptKeys&)> apply;
    std::size_t stretched;
    bool sameSalt;
  };
  const std::vector<Case> cases = {
      {"nothing", [](auto&, auto&, auto&) {}, 0, true},
      {"a password", [](auto& accounts, auto&, auto&) { accounts[1].password = "changed"; }, 1, true},
      {"a user ID", [](auto& accounts, auto&, auto&) { accounts[2].userId = "renamed"; }, 1, true},
      {"two accounts swap passwords",
       [](auto& accounts, auto&, auto&) { std::swap(accounts[0].password, accounts[1].password); }, 2, true},
      {"an account added", [](auto& accounts, auto&, auto&) { accounts.push_back({"new", "pw"}); }, 1, true},
      {"an account removed", [](auto& accounts, auto&, auto&) { accounts.erase(accounts.begin()); }, 0, true},
      {"the iterations", [](auto&, auto& iterations, auto&) { iterations = 3; }, 3, false},
      {"the kept salt lost", [](auto&, auto&, auto& kept) { kept.salt.clear(); }, 3, false},
      {"a kept secret altered", [](auto&, auto&, auto& kept) { kept.accounts[1].secret[0] ^= 1; }, 1, true},
      {"a kept check altered", [](auto&, auto&, auto& kept) { kept.accounts[2].check[5] ^= 1; }, 1, true},
  };
  for (const Case& c : cases) {
    std::vector<StrongAccounts::Credentials> accounts = NumberedAccounts(3);
    KeptKeys kept;
    ASSERT_TRUE(StrongAccounts::DeriveKeeping(accounts, 2, kept));
    const std::string firstSalt = kept.salt;
    std::uint32_t iterations = 2;
    c.apply(accounts, iterations, kept);
    std::optional<StrongAccounts> again = StrongAccounts::DeriveKeeping(accounts, iterations, kept);
    ASSERT_TRUE(again) << c.change;
    EXPECT_EQ(again->stretched(), c.stretched) << c.change;
    EXPECT_EQ(again->salt() == firstSalt, c.sameSalt) << c.change;
    EXPECT_EQ(again->iterations(), iterations) << c.change;
    ExpectEachAccountOpens(*again, accounts, c.change);
    // What is kept now is the accounts listed now, and a third time
    // stretches nothing.
    ASSERT_EQ(kept.accounts.size(), accounts.size()) << c.change;
    std::optional<StrongAccounts> third = StrongAccounts::DeriveKeeping(accounts, iterations, kept);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->stretched(), 0u) << c.change;
  }
}

TEST(StrongFormatTest, KeysStretchedBeforeACancelAreKept) {
  const std::vector<StrongAccounts::Credentials> accounts = NumberedAccounts(6);
  KeptKeys kept;
  std::size_t stretchedSoFar = 0;
  std::vector<std::size_t> toStretchSeen;
  std::optional<StrongAccounts> cancelled = StrongAccounts::DeriveKeeping(
      accounts, 2, kept, [&] { return stretchedSoFar >= 2; },
      [&](std::size_t stretched, std::size_t toStretch) {
        stretchedSoFar = stretched;
        toStretchSeen.push_back(toStretch);
      },
      /*threads=*/1);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(kept.accounts.size(), 2u);
  EXPECT_THAT(toStretchSeen, ::testing::Each(6u));

  toStretchSeen.clear();
  std::optional<StrongAccounts> resumed = StrongAccounts::DeriveKeeping(
      accounts, 2, kept, {}, [&](std::size_t, std::size_t toStretch) { toStretchSeen.push_back(toStretch); });
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->stretched(), 4u);
  EXPECT_THAT(toStretchSeen, ::testing::Each(4u));
  EXPECT_FALSE(toStretchSeen.empty());
  ExpectEachAccountOpens(*resumed, accounts, "resumed");
}

// The threads of this process now.
std::size_t ThreadsNow() {
  std::size_t count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
  }
  return count;
}

// Derivation keeps to the threads a run is given (--threads 1) and to the
// processors the process may use, as the run's file workers do.
TEST(StrongFormatTest, DerivationKeepsToTheThreadsAllowed) {
  if (ThreadsNow() == 0) GTEST_SKIP() << "no /proc/self/task here";
  const std::vector<StrongAccounts::Credentials> accounts(6, {"user", "password"});
  const std::size_t before = ThreadsNow();
  std::size_t most = 0;
  auto watch = [&](std::size_t) { most = std::max(most, ThreadsNow()); };
  ASSERT_TRUE(StrongAccounts::Derive(accounts, 1000, {}, watch, /*threads=*/1));
  EXPECT_EQ(most, before);

  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  most = 0;
  const bool derived = StrongAccounts::Derive(accounts, 1000, {}, watch, /*threads=*/0).has_value();
  ::sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_TRUE(derived);
  EXPECT_EQ(most, before);
}

TEST(StrongFormatTest, Base64IsStrict) {
  struct Case {
    std::string bytes, text;
  };
  const std::vector<Case> cases = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff", "+/8="}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64(c.bytes), c.text);
    EXPECT_EQ(FromBase64(c.text), c.bytes);
  }
  EXPECT_EQ(Base64Url("\xfb\xff"), "-_8");
  EXPECT_EQ(FromBase64Url("-_8"), "\xfb\xff");
  for (const char* bad : {"Zg=", "Zg", "Zh==", "Z===", "Zm9v====", "Zm 9", "-_8="})
    EXPECT_FALSE(FromBase64(bad)) << bad;
  EXPECT_FALSE(FromBase64Url("+/8"));
}

TEST(StrongFormatTest, ShareFragmentCarriesTagAndDerivedKey) {
  const std::string tag(kUserTagBytes, '\x01');
  const Key key = KeyFromHex("ff00000000000000000000000000000000000000000000000000000000000000");
  const std::string fragment = ShareFragment(tag, key);
  ASSERT_EQ(fragment.rfind("qv-key=", 0), 0u);
  EXPECT_EQ(FromBase64Url(fragment.substr(7)), tag + std::string(reinterpret_cast<const char*>(key.data()), key.size()));
  const std::string link = LinkFragment(key);
  ASSERT_EQ(link.rfind("qv-link=", 0), 0u);
  EXPECT_EQ(FromBase64Url(link.substr(8)), BytesOf(key));
}

}  // namespace
}  // namespace quorvel::strong

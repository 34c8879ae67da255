/*
 * Tests RecoverPage, which takes a locked page, a user ID and a password, and gives back a status,
 * the page's format and the original bytes. Compatible pages come from a real lock run through the
 * PageRecoveryTest fixture, which can swap in its own template to move the payload. Strong pages
 * are assembled from the strong format's parts, so tables, payloads and iteration counts can be
 * altered by hand. UnwrapTextPage, which turns a text-file page back into its text, is tested
 * beside them.
 */
#include "engine/page_recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/lock_run.h"
#include "engine/strong_format.h"
#include "engine/text_page.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using Status = RecoveredPage::Status;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

// A template that keeps its payload where the default templates do.
constexpr char kElementTemplate[] =
    "<html><body><script>var t = %users;</script>\n"
    "<script type=\"text/plain\" id=\"qv-payload\">%res</script></body></html>";
// A picture in the template, a longer stretch of six-bit text than a small
// page's payload.
const std::string kPicture = "data:image/png;base64," + std::string(400, 'Q');

class PageRecoveryTest : public ::testing::Test {
 protected:
  // Two accounts, the second with a non-ASCII password, the compatible format, no backup files,
  // and the test template until UseTemplate replaces it.
  PageRecoveryTest() {
    project.users = {{"alice", "pw-a", "", ""}, {"bob", "p\xc3\xa4ss", "", ""}};
    project.options.templateName = "default.htm";
    project.options.strongFormat = false;  // compatible pages
    project.options.backupFiles = false;
    environment.templatePath = testing::TestTemplatePath();
  }

  // Writes `text` under dir/tpl and points both the environment's path and the project's template
  // name at it, setting the compatible format again each time.
  void UseTemplate(const std::string& text) {
    ::mkdir(dir.File("tpl").c_str(), 0755);
    WriteFile(dir.File("tpl/t.htm"), text);
    environment.templatePath = dir.File("tpl/t.htm");
    project.options.templateName = "t.htm";
    project.options.strongFormat = false;  // compatible pages
  }

  // Locks `content` as `name` and returns the page.
  std::string Locked(const std::string& name, const std::string& content) {
    const std::string path = testing::AddProjectFile(project, dir, name, content);
    RecordingHost host;
    EXPECT_EQ(RunLock(project, host, environment), RunOutcome::kCompleted);
    // Clearing the list makes the next call lock only its own file.
    project.files.clear();
    // A text file's page is read from its path with .htm added.
    return ReadFile(IsTextFilePath(path) ? path + ".htm" : path);
  }

  TempDir dir;
  CProjectData project;
  LockEnvironment environment;
};

TEST_F(PageRecoveryTest, DefaultPagesGiveBackTheirBytesForEachAccount) {
  const std::string original =
      "<html><head><title>Page</title></head><body>h\xc3\xa9llo \xe4\xbd\xa0\xe5\xa5\xbd\r\n</body></html>";
  // Both the fixture template and the one with the qv-payload element must give back the original
  // bytes for every account, CRLF and non-ASCII bytes included.
  for (const char* tpl : {"fixture", "element"}) {
    if (std::string(tpl) == "element") UseTemplate(kElementTemplate);
    const std::string page = Locked("page.htm", original);
    for (const UserItem& user : project.users) {
      RecoveredPage recovered = RecoverPage(page, user.userId, user.password);
      ASSERT_EQ(recovered.status, Status::kRecovered) << tpl << " " << user.userId << " " << recovered.reason;
      EXPECT_EQ(recovered.format, PageFormat::kCompatible);
      EXPECT_EQ(recovered.content, original);
    }
  }
}

TEST_F(PageRecoveryTest, WrongPasswordAndWrongUserIdAreRefusedAlike) {
  const std::string page = Locked("page.htm", "<p>secret</p>");
  // A wrong password, an unknown user, a user ID differing only in case and an empty password all
  // get the same status and no content.
  for (auto [user, password] : {std::pair{"alice", "pw-b"}, std::pair{"carol", "pw-a"}, std::pair{"Alice", "pw-a"},
                                std::pair{"alice", ""}}) {
    RecoveredPage recovered = RecoverPage(page, user, password);
    EXPECT_EQ(recovered.status, Status::kWrongLogin) << user << ":" << password;
    EXPECT_TRUE(recovered.content.empty());
  }
}

TEST_F(PageRecoveryTest, PagesNotLockedByUsAreNotOurs) {
  for (const char* page : {"", "<html><body>new Array(1,2,3)</body></html>", "{\"strong\":1}"})
    EXPECT_EQ(RecoverPage(page, "alice", "pw-a").status, Status::kNotOurPage) << page;
}

// Without the default templates' payload element, a payload that is short,
// or shorter than a six-bit stretch of the template's own text, is not
// guessed at.
TEST_F(PageRecoveryTest, UnclearPayloadIsNotGuessed) {
  // With the test template, a page this short is reported damaged, not guessed.
  EXPECT_EQ(RecoverPage(Locked("short.htm", "<p>short</p>"), "alice", "pw-a").status, Status::kDamaged);

  // Here the payload sits in a script string, and the picture's 400 'Q' characters are a longer
  // six-bit run than the small page's payload, so the payload is not picked out.
  UseTemplate("<html><img src=\"" + kPicture + "\"><script>var t = %users; var p = \"%res\";</script></html>");
  RecoveredPage recovered = RecoverPage(Locked("page.htm", "<p>small</p>"), "alice", "pw-a");
  EXPECT_EQ(recovered.status, Status::kDamaged);
  EXPECT_TRUE(recovered.content.empty());

  // The same template with the payload element is clear.
  UseTemplate("<html><img src=\"" + kPicture + "\"><script>var t = %users;</script>"
              "<script type=\"text/plain\" id=\"qv-payload\">%res</script></html>");
  recovered = RecoverPage(Locked("page.htm", "<p>small</p>"), "alice", "pw-a");
  EXPECT_EQ(recovered.status, Status::kRecovered);
  EXPECT_EQ(recovered.content, "<p>small</p>");
}

TEST_F(PageRecoveryTest, TextFilePageGivesBackTheText) {
  const std::string text = "Notes: <b>not bold</b> & caf\xc3\xa9 \xf0\x9f\x98\x80\nline 2 &amp; &#233;\n";
  // With doubleByte off and on, the page must unwrap to the exact text, markup and entity-like
  // text included.
  for (bool doubleByte : {false, true}) {
    project.options.doubleByte = doubleByte;
    RecoveredPage recovered = RecoverPage(Locked("notes.txt", text), "bob", "p\xc3\xa4ss");
    ASSERT_EQ(recovered.status, Status::kRecovered);
    EXPECT_EQ(UnwrapTextPage(recovered.content), text) << "double bytes " << doubleByte;
  }
}

TEST(UnwrapTextPageTest, ReadsOnlyTheTextPagesLockRunsMake) {
  // A text page whose <pre> holds `raw` as it stands.
  auto withRaw = [](const std::string& raw) {
    std::string page = WrapTextAsPage("t", "");
    return page.insert(page.find("</pre>"), raw);
  };
  // The '&' in the file name and the &#65; and <y> in the text are escaped on wrapping and come
  // back literally.
  EXPECT_EQ(UnwrapTextPage(WrapTextAsPage("a&b.txt", "x &#65; <y>")), "x &#65; <y>");
  EXPECT_EQ(UnwrapTextPage(WrapTextAsPage("t", "")), "");
  // Raw decimal references are decoded, the surrogate pair 55357/56832 into one four-byte UTF-8
  // character, and &lt; becomes '<'.
  EXPECT_EQ(UnwrapTextPage(withRaw("&#233;&#55357;&#56832;&lt;")), "\xc3\xa9\xf0\x9f\x98\x80<");
  // A lone high or low surrogate, &nbsp;, an unterminated &amp, and 1114112 (one past the last
  // Unicode code point) each make the page unreadable.
  for (const char* bad : {"&#55357;", "&#56832;", "&nbsp;", "&amp", "&#1114112;"})
    EXPECT_FALSE(UnwrapTextPage(withRaw(bad))) << bad;
  EXPECT_FALSE(UnwrapTextPage("<html><body>plain page</body></html>"));
  // Only the exact shape WrapTextAsPage gives is read: a plain page, or one missing its first
  // character, gives nothing.
  EXPECT_FALSE(UnwrapTextPage(WrapTextAsPage("t", "x").substr(1)));
}

// A strong page put together from the format's parts, its payload where
// a template may put it.
class StrongRecoveryTest : public ::testing::Test {
 protected:
  // Derives accounts for alice and bob at kMinIterations and seals `content` under a fresh random
  // key and nonce. The payload goes either in the qv-payload element or in a script string after
  // the table, with the picture placed before both.
  std::string Page(const std::string& content, bool inElement) {
    std::optional<strong::StrongAccounts> accounts =
        strong::StrongAccounts::Derive({{"alice", "pw-a"}, {"bob", "pw-b"}}, strong::kMinIterations);
    EXPECT_TRUE(accounts);
    const strong::Key key = strong::RandomKey();
    const std::string payload = strong::SealPayload(key, strong::RandomBytes(strong::kNonceBytes), content);
    const std::string head = "<html><img src=\"" + kPicture + "\"><script>var t = " + accounts->TableFor(key) + ";";
    if (inElement) return head + "</script><script type=\"text/plain\" id=\"qv-payload\">" + payload + "</script>";
    return head + " var p = \"" + payload + "\";</script></html>";
  }
};

TEST_F(StrongRecoveryTest, PayloadIsFoundWhereverTheTemplatePutsIt) {
  for (bool inElement : {true, false}) {
    RecoveredPage recovered = RecoverPage(Page("<p>strong</p>", inElement), "bob", "pw-b");
    ASSERT_EQ(recovered.status, Status::kRecovered) << recovered.reason;
    EXPECT_EQ(recovered.format, PageFormat::kStrong);
    EXPECT_EQ(recovered.content, "<p>strong</p>");
  }
}

TEST_F(StrongRecoveryTest, ChangedPayloadAndWrongLoginsAreRefused) {
  std::string page = Page("<p>strong</p>", true);
  EXPECT_EQ(RecoverPage(page, "bob", "pw-a").status, Status::kWrongLogin);
  EXPECT_EQ(RecoverPage(page, "carol", "pw-b").status, Status::kWrongLogin);
  // Thirty characters past the element's opening tag lies inside the sealed payload. Replacing
  // that one character with a different one gives a damaged page with no content, not a wrong
  // login.
  const std::size_t at = page.find("id=\"qv-payload\">") + 30;
  page[at] = page[at] == 'A' ? 'B' : 'A';
  RecoveredPage recovered = RecoverPage(page, "bob", "pw-b");
  EXPECT_EQ(recovered.status, Status::kDamaged);
  EXPECT_TRUE(recovered.content.empty());
}

// A count below what any lock run writes makes each guess cheaper: such a
// page was changed, and says so rather than asking for the password.
TEST_F(StrongRecoveryTest, TooFewIterationsMeanAChangedPage) {
  const std::string page = Page("<p>strong</p>", true);
  const std::string count = "\"iterations\":" + std::to_string(strong::kMinIterations);
  // Both one below the minimum and a count of 1 are reported damaged, with a reason that mentions
  // a change.
  for (const std::uint32_t iterations : {strong::kMinIterations - 1, 1u}) {
    std::string changed = page;
    changed.replace(changed.find(count), count.size(), "\"iterations\":" + std::to_string(iterations));
    RecoveredPage recovered = RecoverPage(changed, "bob", "pw-b");
    EXPECT_EQ(recovered.status, Status::kDamaged) << iterations;
    EXPECT_NE(recovered.reason.find("changed"), std::string::npos) << recovered.reason;
  }
}

// Pages of the earlier strong table version, whose tags come from the
// user ID alone, recover as before.
TEST(StrongRecoveryVersionOneTest, EarlierPagesRecover) {
  // Builds a version 1 table by hand. The user's tag comes from the salt and the user ID alone,
  // and the page key is wrapped under a key derived from the password, salt and tag. Version,
  // iteration count, salt, tag and wrapped key go between the format's fixed pieces.
  const std::string salt = strong::RandomBytes(strong::kSaltBytes);
  const strong::Key key = strong::RandomKey();
  const std::string keyBytes(reinterpret_cast<const char*>(key.data()), key.size());
  const std::string tag = strong::UserTag(salt, "alice");
  const std::string wrapped = strong::Seal(strong::DeriveKey("pw-a", salt, tag, strong::kMinIterations),
                                           strong::RandomBytes(strong::kNonceBytes), keyBytes);
  const std::string table = std::string(strong::kTableOpening) + "1" + std::string(strong::kTableKdf) +
                            std::to_string(strong::kMinIterations) + std::string(strong::kTableCipherAndSalt) + "\"" +
                            strong::Base64(salt) + "\"" + std::string(strong::kTableAccountsOpening) + "[\"" +
                            strong::Base64(tag) + "\",\"" + strong::Base64(wrapped) + "\"]]}";
  const std::string page = "<script type=\"text/plain\">" + table +
                           "</script><script type=\"text/plain\" id=\"qv-payload\">" +
                           strong::SealPayload(key, strong::RandomBytes(strong::kNonceBytes), "<p>earlier</p>") +
                           "</script>";
  RecoveredPage recovered = RecoverPage(page, "alice", "pw-a");
  ASSERT_EQ(recovered.status, Status::kRecovered) << recovered.reason;
  EXPECT_EQ(recovered.format, PageFormat::kStrong);
  EXPECT_EQ(recovered.content, "<p>earlier</p>");
  // A wrong password on this earlier version is still reported as a wrong login.
  EXPECT_EQ(RecoverPage(page, "alice", "pw-b").status, Status::kWrongLogin);
}

}  // namespace
}  // namespace quorvel

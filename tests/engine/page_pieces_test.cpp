// The pieces a page is written from: the template cut at its per-file
// places, the text-file transforms, and the recognition of our own pages.
#include <gtest/gtest.h>

#include "engine/content_transforms.h"
#include "engine/credential_table.h"
#include "engine/page_template.h"
#include "engine/protected_page.h"
#include "engine/strong_format.h"
#include "engine/text_page.h"

namespace quorvel {
namespace {

using Kind = PagePiece::Kind;

// %bcookie and %bredirect become true, and %URL becomes the redirect URL, whose own %res, %users
// and %URL stay as text. %users becomes a credential-table piece and each %res a payload piece.
// Text between them is merged, and a lone trailing % stays as text.
TEST(CutPageTemplate, FillsRunWidePlacesAndLeavesPerFileOnes) {
  LockOptions options;
  options.sessionCookies = true;
  options.redirect = true;
  options.redirectUrl = "https://example.org/?a=%res&b=%users&c=%URL";
  EXPECT_EQ(CutPageTemplate("A%usersB%bcookieC%bredirectD%URLE%resF%res%", options),
            (std::vector<PagePiece>{{Kind::kText, "A"},
                                    {Kind::kCredentialTable, ""},
                                    {Kind::kText, "BtrueCtrueDhttps://example.org/?a=%res&b=%users&c=%URLE"},
                                    {Kind::kPayload, ""},
                                    {Kind::kText, "F"},
                                    {Kind::kPayload, ""},
                                    {Kind::kText, "%"}}));
  options.redirectUrl.clear();
  // With no redirect URL, %bredirect becomes false even though redirect is on. %URL is left as it
  // stands, like the unknown %percent and %re.
  EXPECT_EQ(CutPageTemplate("%bredirect %URL %percent %re%res", options),
            (std::vector<PagePiece>{{Kind::kText, "false %URL %percent %re"}, {Kind::kPayload, ""}}));
  EXPECT_TRUE(CutPageTemplate("", options).empty());
}

TEST(TextPageTransform, PiecesGiveTheWholeWrappedPage) {
  const std::string text = "a < b && c > d\nline & more <tags>\n";
  // Every cut point from 0 to the full length, followed by an empty final call, must give the same
  // page as wrapping the whole text at once.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    TextPageTransform transform("notes.txt");
    std::string out;
    transform.Transform(std::string_view(text).substr(0, cut), false, out);
    transform.Transform(std::string_view(text).substr(cut), false, out);
    transform.Transform("", true, out);
    EXPECT_EQ(out, WrapTextAsPage("notes.txt", text)) << cut;
  }
}

TEST(TextDecodeTransform, DecodesAcrossPiecesAndDropsTheByteOrderMark) {
  const std::string utf16("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0", 12);
  // Every cut, including one inside the mark or inside a two-byte unit, must decode the five
  // units, and the two leading mark bytes, given as 2 to the constructor, never reach the output.
  for (std::size_t cut = 0; cut <= utf16.size(); ++cut) {
    TextDecodeTransform transform("UTF-16LE", 2);
    std::string out;
    transform.Transform(std::string_view(utf16).substr(0, cut), false, out);
    transform.Transform(std::string_view(utf16).substr(cut), true, out);
    EXPECT_EQ(out, "Gr\xC3\xBC\xC3\x9F" "e") << cut;
  }
}

// A table in the default shape: new Array(...) holding three quoted fields. The first is 32
// lower-case characters, the second 86 six-bit characters and the third 32 characters.
std::string Table() {
  return "new Array(\"" + std::string(32, 'a') + "\",\"" + std::string(86, 'B') + "\",\"" + std::string(32, '0') +
         "\")";
}

TEST(ProtectedPageDetector, FindsOurTableWhereverThePiecesAreCut) {
  const std::string page = "<html><script>var ACCOUNTS = " + Table() + ";</script>payload</html>";
  // The detector keeps state between Feed calls, so a table split at any byte, or fed one byte at
  // a time, is still found.
  for (std::size_t cut = 0; cut <= page.size(); ++cut) {
    ProtectedPageDetector detector;
    detector.Feed(std::string_view(page).substr(0, cut));
    detector.Feed(std::string_view(page).substr(cut));
    EXPECT_TRUE(detector.found()) << cut;
  }
  ProtectedPageDetector byteByByte;
  for (char c : page) byteByByte.Feed(std::string_view(&c, 1));
  EXPECT_TRUE(byteByByte.found());
}

// A strong table is longer than the default one's signature: what a piece
// carries over to the next must hold all of its opening.
TEST(ProtectedPageDetector, FindsAStrongTableWhereverThePiecesAreCut) {
  std::optional<strong::StrongAccounts> accounts = strong::StrongAccounts::Derive({{"alice", "pw"}}, 1000);
  ASSERT_TRUE(accounts);
  const std::string table = accounts->TableFor(strong::RandomKey());
  const std::string page = "<html><script>var ACCOUNTS = " + table + ";</script>payload</html>";
  for (std::size_t cut = 0; cut <= page.size(); ++cut) {
    ProtectedPageDetector detector;
    detector.Feed(std::string_view(page).substr(0, cut));
    detector.Feed(std::string_view(page).substr(cut));
    EXPECT_TRUE(detector.found()) << cut;
  }
  ProtectedPageDetector byteByByte;
  for (char c : page) byteByByte.Feed(std::string_view(&c, 1));
  EXPECT_TRUE(byteByByte.found());

  // Its opening alone, or cut inside the first account, is no table.
  const std::size_t wrappedKey = table.rfind(",\"");
  // With a single account, the last `,"` opens its wrapped value, so ten characters past it ends
  // inside that account. Neither that cut nor the bare opening with a version and an iteration
  // count is taken as a table.
  for (const std::string& partial :
       {std::string(strong::kTableOpening) + "2" + std::string(strong::kTableKdf) + "600000",
        table.substr(0, wrappedKey + 10)}) {
    EXPECT_FALSE(HoldsCredentialTable("<p>" + partial + "</p>")) << partial;
  }
}

TEST(ProtectedPageDetector, OrdinaryPagesAreNotOurs) {
  const std::string table = Table();
  const std::string cases[] = {
      "<script>var list = new Array(\"one\",\"two\");</script>",
      "<p>new Array(</p>",
      // Almost a table: a digest one character short, upper-case hex, a
      // character outside the six-bit alphabet, no closing quote.
      "new Array(\"" + std::string(31, 'a') + "\",\"" + std::string(86, 'B') + "\",\"" + std::string(32, '0') + "\")",
      "new Array(\"" + std::string(32, 'A') + "\",\"" + std::string(86, 'B') + "\",\"" + std::string(32, '0') + "\")",
      "new Array(\"" + std::string(32, 'a') + "\",\"" + std::string(85, 'B') + "-\",\"" + std::string(32, '0') + "\")",
      table.substr(0, table.size() - 2),
  };
  // Each near miss differs from Table() in one respect, and the last lacks its closing quote and
  // parenthesis. So the check relies on exact field lengths, a lower-case first field and the
  // six-bit alphabet.
  for (const std::string& page : cases) EXPECT_FALSE(HoldsCredentialTable(page)) << page;
  EXPECT_TRUE(HoldsCredentialTable(table));
}

TEST(ProtectedPageDetector, RecognisesARealCredentialTable) {
  // An entry made by BuildCredentialEntry must match too, not only the hand-made shape.
  const std::string table = "new Array(" + BuildCredentialEntry("alice", "pw", std::string(64, 'k')) + ")";
  EXPECT_TRUE(HoldsCredentialTable("var ACCOUNTS = " + table + ";"));
}

}  // namespace
}  // namespace quorvel

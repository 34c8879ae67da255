#include "engine/page_charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace quorvel {
namespace {

// Converts UTF-8 text into `charset` with iconv, into a buffer of four bytes per input byte plus
// eight, then cuts it to what was written. For example, "<p>x" gets 24 bytes, UTF-16LE fills 8,
// outLeft is 16, and the result is 8 bytes. A failed conversion fails the calling test and names
// the charset.
std::string Encode(const std::string& utf8, const char* charset) {
  iconv_t converter = iconv_open(charset, "UTF-8");
  std::string out(utf8.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  EXPECT_NE(iconv(converter, &in, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << charset;
  iconv_close(converter);
  out.resize(out.size() - outLeft);
  return out;
}

TEST(DeclaredCharsetLabel, FindsTheDeclarationAnywhereInTheHead) {
  struct Case {
    const char* name;
    std::string head;
    const char* label;
  } cases[] = {
      {"none", "<html><title>x</title>", ""},
      {"meta charset", "<meta charset=\"windows-1252\">", "windows-1252"},
      {"upper case, single quotes", "<META CHARSET='Shift_JIS'>", "shift_jis"},
      {"unquoted", "<meta charset=iso-8859-2>", "iso-8859-2"},
      {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">", "euc-jp"},
      {"content without http-equiv", "<meta name=\"x\" content=\"text/html; charset=koi8-r\">", ""},
      {"after 1024 bytes", std::string(5000, ' ') + "<meta charset=\"gbk\">", "gbk"},
      {"inside a comment", "<!-- <meta charset=\"koi8-r\"> --><meta charset=\"big5\">", "big5"},
      {"inside a script", "<script>x = '<meta charset=koi8-r>'</script><meta charset=big5>", "big5"},
      {"after the head", "<title>x</title><body><meta charset=\"koi8-r\">", ""},
      {"meta-like tag", "<metadata charset=\"koi8-r\">", ""},
  };
  // Labels come back lower-cased, however they are quoted. The content form counts only beside
  // http-equiv. A declaration is still found past the first 1024 bytes, but not inside a comment
  // or script, not after the body has begun, and not in a tag whose name only starts with meta.
  for (const Case& c : cases) EXPECT_EQ(DeclaredCharsetLabel(c.head), c.label) << c.name;
}

TEST(FindPageCharset, ByteOrderMarkThenDeclarationThenContent) {
  const std::string japanese =
      "日本語のページです。これはテストの文章で、ひらがなとカタカナと漢字が含まれています。";
  struct Case {
    const char* name;
    std::string page;
    const char* iconvName;
    std::size_t skip;
  } cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF<p>x", "UTF-8", 3},
      {"UTF-16 mark", "\xFF\xFE" + Encode("<p>x", "UTF-16LE"), "UTF-16LE", 2},
      {"declared", "<meta charset=shift_jis><p>" + Encode(japanese, "CP932"), "CP932", 0},
      {"declared latin1", "<meta charset=iso-8859-1><p>caf\xE9", "CP1252", 0},
      {"UTF-16 declared inside", "<meta charset=utf-16><p>caf\xC3\xA9", "UTF-8", 0},
      {"unknown label, UTF-8", "<meta charset=bogus><p>caf\xC3\xA9", "UTF-8", 0},
      {"undeclared UTF-8", "<p>" + japanese, "UTF-8", 0},
      {"undeclared Shift_JIS", "<p>" + Encode(japanese + japanese, "CP932"), "CP932", 0},
      {"undeclared EUC-JP", "<p>" + Encode(japanese + japanese, "EUC-JP"), "EUC-JP", 0},
  };
  // A mark wins, and its bytes are skipped: 3 for UTF-8, 2 for UTF-16. A declared label maps to
  // its iconv name, so shift_jis reads as CP932 and iso-8859-1 as CP1252. A UTF-16 label in a
  // byte-readable page, or an unknown label, gives way to the content, which tells UTF-8, CP932
  // and EUC-JP apart.
  for (const Case& c : cases) {
    PageCharset found = FindPageCharset(c.page, true);
    EXPECT_EQ(found.iconvName, c.iconvName) << c.name;
    EXPECT_EQ(found.skipBytes, c.skip) << c.name;
  }
}

TEST(PageToCharRefs, WritesEachContextsOwnEscapes) {
  struct Case {
    const char* name;
    std::string page;
    std::string expected;
  } cases[] = {
      {"text", "<p>café 日本</p>", "<p>caf&#233; &#26085;&#26412;</p>"},
      {"attribute", "<a title=\"é\">x</a>", "<a title=\"&#233;\">x</a>"},
      {"no-break space", "a\xC2\xA0" "b", "a&#160;b"},
      {"astral character", "<p>😀</p>", "<p>&#128512;</p>"},
      {"script", "<script>var s = \"é😀\";</script><p>é</p>",
       "<script>var s = \"\\u00E9\\uD83D\\uDE00\";</script><p>&#233;</p>"},
      {"script with attributes", "<SCRIPT type=\"text/javascript\" data-x='a>b'>'é'</SCRIPT>",
       "<SCRIPT type=\"text/javascript\" data-x='a>b'>'\\u00E9'</SCRIPT>"},
      {"style", "<style>p::before { content: \"é b\"; }</style>",
       "<style>p::before { content: \"\\0000E9  b\"; }</style>"},
      {"after a style", "<style></style>é", "<style></style>&#233;"},
      {"script tag in a comment", "<!-- <script> -->é", "<!-- <script> -->&#233;"},
      {"not a script tag", "<scripts>é</scripts>", "<scripts>&#233;</scripts>"},
      {"end tag inside a script string", "<script>a = '</scripture>é'</script>",
       "<script>a = '</scripture>\\u00E9'</script>"},
      {"UTF-8 mark dropped", "\xEF\xBB\xBF<!DOCTYPE html><p>é", "<!DOCTYPE html><p>&#233;"},
  };
  for (const Case& c : cases) EXPECT_EQ(PageToCharRefs(c.page), c.expected) << c.name;
}

TEST(PageToCharRefs, ReadsThePageInItsOwnCharset) {
  const std::string head = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">";
  EXPECT_EQ(PageToCharRefs(head + "<p>" + Encode("日本", "CP932")), head + "<p>&#26085;&#26412;");
  // The byte 0x80 comes out as 8364, not 128, because the page is read as the windows-1252 it
  // declares.
  EXPECT_EQ(PageToCharRefs("<meta charset=windows-1252><p>caf\xE9 \x80"),
            "<meta charset=windows-1252><p>caf&#233; &#8364;");
  const std::string utf16 = "\xFF\xFE" + Encode("<script>'é'</script>é", "UTF-16LE");
  EXPECT_EQ(PageToCharRefs(utf16), "<script>'\\u00E9'</script>&#233;");
}

TEST(PageCharRefWriter, GivesTheSameResultWhateverTheChunks) {
  const std::string page = "<meta charset=euc-jp><script>s='" + Encode("日本語", "EUC-JP") + "'</script><style>a{b:\"" +
                           Encode("テ", "EUC-JP") + "\"}</style><!-- c --><p>" + Encode("語", "EUC-JP");
  const std::string whole = PageToCharRefs(page);
  EXPECT_EQ(whole,
            "<meta charset=euc-jp><script>s='\\u65E5\\u672C\\u8A9E'</script><style>a{b:\"\\0030C6 \"}</style>"
            "<!-- c --><p>&#35486;");
  PageCharRefWriter writer(FindPageCharset(page, true));
  std::string pieces;
  // One byte per Write splits every multi-byte EUC-JP character and every tag, yet after Finish
  // the result must equal the whole-page conversion.
  for (char c : page) writer.Write(std::string_view(&c, 1), pieces);
  writer.Finish(pieces);
  EXPECT_EQ(pieces, whole);
}

}  // namespace
}  // namespace quorvel

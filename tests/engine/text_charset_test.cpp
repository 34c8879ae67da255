/*
 * Tests the helpers that decide how a text file's bytes are read: mapping a charset label to an
 * iconv name, spotting a byte order mark, checking UTF-8, guessing the encoding of bytes with no
 * label, and decoding to UTF-8 in chunks. Samples in other encodings are built from UTF-8 text
 * with iconv through Encode. Each detection case is then checked by decoding the bytes with the
 * charset it found and requiring that no replacement sequence appears. The expected names follow
 * what browsers read; for example, latin1 and us-ascii both map to CP1252.
 */
#include "engine/text_charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace quorvel {
namespace {

// `utf8` converted to `charset` by iconv, for building samples.
std::string Encode(const std::string& utf8, const char* charset) {
  // A single iconv call with no retry loop. A failure is only recorded as a test failure, and
  // whatever was converted is still returned.
  iconv_t converter = iconv_open(charset, "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << charset;
  // Four output bytes per input byte, plus slack, is ample. For example, an ASCII byte becomes two
  // bytes in UTF-16, and a three-byte UTF-8 kana becomes two bytes in CP932.
  std::string out(utf8.size() * 4 + 8, '\0');
  // The POSIX iconv signature takes a non-const char** for its input, although it only reads
  // through it.
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  EXPECT_NE(iconv(converter, &in, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << charset;
  iconv_close(converter);
  // outLeft is the part of the buffer iconv left unfilled, so trimming it leaves exactly the
  // converted bytes.
  out.resize(out.size() - outLeft);
  return out;
}

// Mixes accented letters and the euro sign so that the sample also fits CP1252.
const std::string kFrench = "Les élèves ont étudié la géographie. Grüße aus Köln – naïve café, señor. Ça coûte 5 €.\n";
const std::string kJapanese = "日本語のテキストファイルです。これはテストの文章で、ひらがなとカタカナと漢字が含まれています。\n";
const std::string kChinese = "这是一个简体中文的文本文件。我们在测试字符编码的自动识别功能，请不要担心。\n";

// Labels are trimmed and matched without regard to case, as " UTF8 " shows. Unknown or empty
// labels, including an unlisted ISO number, give an empty name.
TEST(IconvNameForLabel, FollowsWhatBrowsersRead) {
  struct Case {
    const char* label;
    const char* iconvName;
  } cases[] = {
      {"utf-8", "UTF-8"},          {" UTF8 ", "UTF-8"},         {"Shift_JIS", "CP932"},
      {"latin1", "CP1252"},        {"ISO-8859-1", "CP1252"},    {"us-ascii", "CP1252"},
      {"gb2312", "GB18030"},       {"GBK", "GB18030"},          {"big5", "BIG5-HKSCS"},
      {"euc-kr", "CP949"},         {"EUC-JP", "EUC-JP"},        {"windows-1251", "CP1251"},
      {"iso-8859-15", "ISO-8859-15"}, {"iso-8859-9", "CP1254"}, {"utf-16", "UTF-16LE"},
      {"no-such-charset", ""},     {"", ""},                    {"iso-8859-99", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IconvNameForLabel(c.label), c.iconvName) << c.label;
    // Only non-empty results are checked, so every name the mapping returns must also be one
    // IsKnownCharset accepts.
    if (*c.iconvName) EXPECT_TRUE(IsKnownCharset(c.iconvName)) << c.iconvName;
  }
}

TEST(FindByteOrderMark, NamesTheEncodingAndLength) {
  EXPECT_EQ(FindByteOrderMark("\xEF\xBB\xBFx").charset, "UTF-8");
  EXPECT_EQ(FindByteOrderMark("\xEF\xBB\xBFx").length, 3u);
  // Built with an explicit length of 4 because the embedded zero byte would end a plain C string
  // literal.
  EXPECT_EQ(FindByteOrderMark(std::string("\xFF\xFEx\0", 4)).charset, "UTF-16LE");
  EXPECT_EQ(FindByteOrderMark(std::string("\xFE\xFF\0x", 4)).charset, "UTF-16BE");
  // Only two of the three UTF-8 mark bytes are present, so no mark is reported and the length is
  // 0.
  EXPECT_EQ(FindByteOrderMark("\xEF\xBB").length, 0u);
  EXPECT_EQ(FindByteOrderMark("").length, 0u);
}

TEST(IsValidUtf8, RejectsWhatBrowsersReplace) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8(kJapanese + "😀"));
  EXPECT_FALSE(IsValidUtf8("caf\xE9"));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));          // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  // A sample cut inside a character is valid only as a sample.
  EXPECT_FALSE(IsValidUtf8("ab\xE6\x97"));
  // With mayBeCut, a multi-byte sequence left unfinished at the very end is accepted. Invalid
  // bytes anywhere else still fail.
  EXPECT_TRUE(IsValidUtf8("ab\xE6\x97", /*mayBeCut=*/true));
}

TEST(DetectTextCharset, ByteOrderMarkThenUtf8ThenTheDetector) {
  struct Case {
    std::string bytes;
    const char* expected;
  } cases[] = {
      {kFrench, "UTF-8"},
      {"\xEF\xBB\xBF" + kFrench, "UTF-8"},
      {"\xFF\xFE" + Encode(kJapanese, "UTF-16LE"), "UTF-16LE"},
      {"\xFE\xFF" + Encode(kJapanese, "UTF-16BE"), "UTF-16BE"},
      {Encode(kFrench, "CP1252"), "CP1252"},
      {Encode(kJapanese + kJapanese, "CP932"), "CP932"},
      {Encode(kJapanese + kJapanese, "EUC-JP"), "EUC-JP"},
      {Encode(kChinese + kChinese, "GB18030"), "GB18030"},
  };
  for (const Case& c : cases) {
    // The found name is checked against the expected one and also reused to decode, so a wrong but
    // similar charset would show up as replaced bytes.
    const std::string found = DetectTextCharset(c.bytes, true);
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(DecodeToUtf8(c.bytes, found).find("\xEF\xBF\xBD"), std::string::npos) << c.expected;
  }
}

TEST(CharsetDecoder, GivesTheSameTextWhereverTheChunksAreCut) {
  const std::string bytes = Encode(kJapanese, "CP932");
  // The cut runs from 0 to the full size inclusive, so an empty first chunk and an empty second
  // chunk are both covered. Every position inside a two-byte character is also covered, which the
  // decoder must carry across calls.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    CharsetDecoder decoder("CP932");
    std::string out;
    decoder.Decode(std::string_view(bytes).substr(0, cut), out);
    decoder.Decode(std::string_view(bytes).substr(cut), out);
    decoder.Finish(out);
    ASSERT_EQ(out, kJapanese) << "cut at " << cut;
  }
  // One byte at a time.
  CharsetDecoder decoder("UTF-16LE");
  // The emoji becomes a four-byte surrogate pair, which is then fed across four separate calls.
  const std::string utf16 = Encode(kJapanese + "😀", "UTF-16LE");
  std::string out;
  for (char c : utf16) decoder.Decode(std::string_view(&c, 1), out);
  // Finish is needed to flush anything the decoder still holds after the last chunk.
  decoder.Finish(out);
  EXPECT_EQ(out, kJapanese + "😀");
}

TEST(CharsetDecoder, ReplacesInvalidBytesAsBrowsersDo) {
  EXPECT_EQ(DecodeToUtf8("a\xFF" "b", "UTF-8"), "a\xEF\xBF\xBD" "b");
  // windows-1252: 0x80 is the euro sign, the unassigned 0x81 reads as U+0081.
  EXPECT_EQ(DecodeToUtf8("\x80\x81\xE9", "CP1252"), "€\xC2\x81é");
  // Shift_JIS with its second byte missing at the end of the input.
  EXPECT_EQ(DecodeToUtf8("x\x93", "CP932"), "x\xEF\xBF\xBD");
  // A byte order mark of the decoded encoding is left out.
  EXPECT_EQ(DecodeToUtf8("\xEF\xBB\xBFok", "UTF-8"), "ok");
  // An unknown encoding decodes as UTF-8.
  EXPECT_EQ(DecodeToUtf8("café", "NO-SUCH-CHARSET"), "café");
}

}  // namespace
}  // namespace quorvel

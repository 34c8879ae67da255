/*
 * Checks IniDocument, an INI text that Get reads and Set edits in place, and the file helpers
 * WriteIniKeys and ReadIniFile. Read cases run as one parameterised test. Write cases compare the
 * whole Text after Set, so any byte changed outside the edited line fails them. The file tests
 * check that a write keeps the rest of a file, creates a missing one, and refuses to replace a
 * folder.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>

#include "platform/file_system.h"
#include "tests/persist/test_files.h"

namespace quorvel::platform {
namespace {

// One read case: the INI text, the section and key asked for, and what Get must return, with
// nullopt meaning the key is not found.
struct ReadCase {
  const char* label;
  std::string text;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

// gtest uses this overload to show a failing parameter by its label.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsLikeThePrivateProfileReader) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniDocument(c.text).Get(c.section, c.key), c.expected) << c.label;
}

// Names match without regard to case and are trimmed, and one pair of matching enclosing quotes
// comes off a value. Only the first section of a name and the first matching key count, and a
// header without ']' still opens its section. Test names use the index because labels hold spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        ReadCase{"plain", "[Option]\nBackupfile=0\n", "Option", "Backupfile", "0"},
        ReadCase{"names ignore case", "[oPTION]\nbackupFILE=0\n", "Option", "Backupfile", "0"},
        ReadCase{"names and value trimmed", "  [ Option ]  \n\t Backupfile \t= \t0 \t\n", "Option",
                 "Backupfile", "0"},
        ReadCase{"double quotes removed", "[Option]\nURL= \"a b\" \n", "Option", "URL", "a b"},
        ReadCase{"single quotes removed", "[Option]\nURL='x'\n", "Option", "URL", "x"},
        ReadCase{"unmatched quotes kept", "[Option]\nURL=\"x'\n", "Option", "URL", "\"x'"},
        ReadCase{"lone quote kept", "[Option]\nURL=\"\n", "Option", "URL", "\""},
        ReadCase{"value holds '='", "[Option]\nURL=a=b\n", "Option", "URL", "a=b"},
        ReadCase{"empty value", "[Option]\nURL=\n", "Option", "URL", ""},
        ReadCase{"CRLF line ends", "[Option]\r\nURL=x\r\nRedirect=1\r\n", "Option", "URL", "x"},
        ReadCase{"CR line ends", "[Option]\rURL=x\rRedirect=1\r", "Option", "Redirect", "1"},
        ReadCase{"byte order mark", "\xEF\xBB\xBF[Option]\nURL=x\n", "Option", "URL", "x"},
        ReadCase{"no final line end", "[Option]\nURL=x", "Option", "URL", "x"},
        ReadCase{"first of duplicate keys", "[Option]\nURL=first\nURL=second\n", "Option", "URL",
                 "first"},
        ReadCase{"first section of a name counts", "[Option]\nA=1\n[Option]\nURL=x\n", "Option", "URL",
                 std::nullopt},
        ReadCase{"key before any section", "URL=x\n[Option]\n", "Option", "URL", std::nullopt},
        ReadCase{"key of another section", "[Other]\nURL=x\n[Option]\nA=1\n", "Option", "URL",
                 std::nullopt},
        ReadCase{"comment line", "[Option]\n;URL=x\n", "Option", "URL", std::nullopt},
        ReadCase{"line without '='", "[Option]\nURL\n", "Option", "URL", std::nullopt},
        ReadCase{"missing section", "", "Option", "URL", std::nullopt},
        ReadCase{"header without ']'", "[Option\nURL=x\n", "Option", "URL", "x"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return "case" + std::to_string(info.index); });

// Only the first matching key of the first matching section changes, and the blank after its '='
// goes. Its spelling, the byte order mark, comments, the later duplicate and the key in [Other]
// stay byte for byte.
TEST(IniWriteTest, ChangingAKeyKeepsEveryOtherByte) {
  const std::string before =
      "\xEF\xBB\xBF; written by hand\r\n"
      "[Other]\r\n"
      "Backupfile=7\r\n"
      "\r\n"
      "[option]\r\n"
      "Unknown = kept\r\n"
      "backupfile = 1\r\n"
      "Backupfile=9\r\n"
      "[Last]\r\n"
      "x=y";
  IniDocument document(before);
  document.Set("Option", "Backupfile", "0");
  EXPECT_EQ(document.Text(),
            "\xEF\xBB\xBF; written by hand\r\n"
            "[Other]\r\n"
            "Backupfile=7\r\n"
            "\r\n"
            "[option]\r\n"
            "Unknown = kept\r\n"
            "backupfile =0\r\n"
            "Backupfile=9\r\n"
            "[Last]\r\n"
            "x=y");
  EXPECT_EQ(document.Get("Option", "Backupfile"), "0");
  EXPECT_EQ(document.Get("Other", "Backupfile"), "7");
}

// A new key goes right after the section's last key, ahead of the blank line and the comment that
// lead into the next section.
TEST(IniWriteTest, MissingKeyGoesAfterTheLastKeyOfItsSection) {
  IniDocument document(
      "[Option]\n"
      "URL=x\n"
      "\n"
      "; about the next section\n"
      "[Next]\n"
      "a=b\n");
  document.Set("Option", "Redirect", "1");
  EXPECT_EQ(document.Text(),
            "[Option]\n"
            "URL=x\n"
            "Redirect=1\n"
            "\n"
            "; about the next section\n"
            "[Next]\n"
            "a=b\n");
}

// The unterminated last line gets a line end before the appended section. CRLF is used because the
// text already uses it, while an empty document uses LF.
TEST(IniWriteTest, MissingSectionIsAppendedWithTheFilesOwnLineEnds) {
  IniDocument document("; keys without a section\r\nURL=stray");
  document.Set("Option", "URL", "x");
  EXPECT_EQ(document.Text(), "; keys without a section\r\nURL=stray\r\n[Option]\r\nURL=x\r\n");
  EXPECT_EQ(document.Get("Option", "URL"), "x");

  IniDocument empty;
  empty.Set("Option", "Template", "a.htm");
  empty.Set("Option", "Template_Single", "b.htm");
  EXPECT_EQ(empty.Text(), "[Option]\nTemplate=a.htm\nTemplate_Single=b.htm\n");
}

// Set cuts a value at its first line break or NUL byte, so a value can neither start a new key or
// section nor carry text past a zero byte.
TEST(IniWriteTest, AValueCannotAddLines) {
  IniDocument document("[Option]\nBackupfile=1\n");
  document.Set("Option", "URL", "http://a\r\n[Option]\nBackupfile=0");
  EXPECT_EQ(document.Get("Option", "URL"), "http://a");
  EXPECT_EQ(document.Get("Option", "Backupfile"), "1");
  document.Set("Option", "URL", std::string("b\0c", 3));
  EXPECT_EQ(document.Get("Option", "URL"), "b");
}

TEST(IniFileTest, WritesKeysIntoAFileAndReadsThemBack) {
  testing::TempDir folder;
  const std::string path = WriteTo(folder, "option.ini", "; mine\n[Option]\nURL=old\n");
  // Pairs are set in order: URL changes in place and the new Redirect follows it.
  ASSERT_TRUE(WriteIniKeys(path, "Option", {{"Redirect", "1"}, {"URL", "new"}}).ok());
  EXPECT_EQ(ReadWholeFile(path), "; mine\n[Option]\nURL=new\nRedirect=1\n");
  EXPECT_EQ(ReadIniFile(path).Get("Option", "Redirect"), "1");

  const std::string fresh = folder.File("fresh.ini");
  // A file that does not exist is created holding only the section and its keys.
  ASSERT_TRUE(WriteIniKeys(fresh, "Option", {{"URL", "x"}}).ok());
  EXPECT_EQ(ReadWholeFile(fresh), "[Option]\nURL=x\n");
}

TEST(IniFileTest, MissingFileReadsEmpty) {
  testing::TempDir folder;
  EXPECT_EQ(ReadIniFile(folder.File("none.ini")).Text(), "");
}

// A folder at the path cannot be read as a file, so the write fails and leaves the folder and its
// contents alone.
TEST(IniFileTest, RefusesToReplaceWhatItCannotRead) {
  testing::TempDir folder;
  const std::string path = folder.File("option.ini");
  std::filesystem::create_directory(path);
  std::filesystem::path inside = std::filesystem::path(path) / "keep";
  WriteTo(folder, "option.ini/keep", "x");
  EXPECT_FALSE(WriteIniKeys(path, "Option", {{"URL", "x"}}).ok());
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(ReadWholeFile(inside.string()), "x");
}

}  // namespace
}  // namespace quorvel::platform

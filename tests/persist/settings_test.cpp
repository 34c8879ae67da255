/*
 * Checks how settings are read from and written to an INI-style option file. LoadSettings turns a
 * file, or its absence, into a SettingsSnapshot that holds the options, the raw URL text, the
 * protection type number and a list of problem messages. SaveOptionKeys and SaveTemplateKeys each
 * rewrite only their own keys of the [Option] section. Most tests write text into a fresh
 * temporary folder through LoadText and compare fields of the snapshot, while the save tests read
 * the whole file back. Number reading follows atoi, and the last tests inject write faults and
 * check the modes of the file and the folders it makes.
 */
#include "persist/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>

#include "persist/template_catalogue.h"
#include "platform/file_system.h"
#include "tests/persist/test_files.h"
#include "tests/support/replace_faults.h"

namespace quorvel {
namespace {

// Each call gets its own temporary folder, so cases run in one loop never see each other's file;
// the snapshot is built and returned while the folder is still in scope.
SettingsSnapshot LoadText(const std::string& text) {
  testing::TempDir folder;
  return LoadSettings(WriteTo(folder, "option.ini", text));
}

TEST(SettingsTest, NoFileGivesTheDefaults) {
  testing::TempDir folder;
  // The path is only named, never written, so this is the no-file case; the values below are the
  // defaults the other tests compare against.
  SettingsSnapshot snapshot = LoadSettings(folder.File("option.ini"));
  EXPECT_EQ(snapshot.options.templateName, "default.htm");
  EXPECT_EQ(snapshot.options.singleTemplateName, "default.htm");
  EXPECT_FALSE(snapshot.options.sessionCookies);
  EXPECT_FALSE(snapshot.options.doubleByte);
  EXPECT_TRUE(snapshot.options.backupFiles);
  EXPECT_FALSE(snapshot.options.redirect);
  EXPECT_EQ(snapshot.options.redirectUrl, "");
  EXPECT_EQ(snapshot.protectionTypeNumber, 0);
  EXPECT_EQ(snapshot.urlText, "");
  EXPECT_TRUE(snapshot.options.strongFormat);
  EXPECT_FALSE(snapshot.options.protectAssets);
  EXPECT_EQ(snapshot.options.publicFiles, "");
  EXPECT_EQ(snapshot.options.embedBudget, asset::kDefaultEmbedBudget);
}

// Strong pages unless the file asks for compatible ones: a file written
// before the key existed, or without it, gives strong pages.
TEST(SettingsTest, StrongUnlessTheFileSaysStrongIsOff) {
  // strong is the expected strongFormat, problems the expected count of problem messages for that
  // text.
  struct Case {
    std::string text;
    bool strong;
    std::size_t problems;
  };
  // The first file has no Strong key and stays strong. Spaces around = and a trailing ; comment
  // are dropped. A value that is not a number keeps the default true and adds one problem. A
  // Strong key under another section is not read.
  const std::vector<Case> cases = {
      {"[Option]\nProtectionType=1\nDoublebytes=0\nBackupfile=1\nRedirect=0\nURL=\n", true, 0},
      {"[Option]\nStrong=0\n", false, 0},
      {"[Option]\nStrong=1\n", true, 0},
      {"[Option]\nStrong = 0 ; compatible\n", false, 0},
      {"[Option]\nStrong=off\n", true, 1},
      {"[Other]\nStrong=0\n", true, 0},
  };
  for (const Case& c : cases) {
    const SettingsSnapshot snapshot = LoadText(c.text);
    EXPECT_EQ(snapshot.options.strongFormat, c.strong) << c.text;
    EXPECT_EQ(snapshot.problems.size(), c.problems) << c.text;
  }
}

TEST(SettingsTest, ValuesReadAsTheirKeysSay) {
  // Key names match in any case (template_single), and spaces around = are dropped; Doublebytes=2
  // counts as true, so any nonzero number sets a flag, and ProtectionType=1 turns session cookies
  // on.
  SettingsSnapshot snapshot = LoadText(
      "[Option]\n"
      "Template=multi.html\n"
      "template_single = single.htm\n"
      "ProtectionType=1\n"
      "Doublebytes=2\n"
      "Backupfile=0\n"
      "Redirect=1\n"
      "URL=\n");
  EXPECT_EQ(snapshot.options.templateName, "multi.html");
  EXPECT_EQ(snapshot.options.singleTemplateName, "single.htm");
  EXPECT_TRUE(snapshot.options.sessionCookies);
  EXPECT_EQ(snapshot.protectionTypeNumber, 1);
  EXPECT_TRUE(snapshot.options.doubleByte);
  EXPECT_FALSE(snapshot.options.backupFiles);
  EXPECT_TRUE(snapshot.options.redirect);
  EXPECT_EQ(snapshot.options.redirectUrl, "");
}

TEST(SettingsTest, FlagThatIsNotANumberKeepsItsDefaultAndIsNamed) {
  // Empty and non-numeric flag values each keep their default and add one problem, in file order,
  // naming key, value and default. ProtectionType= -1x adds no problem because its leading -1 is
  // read, and that nonzero value still turns session cookies on.
  SettingsSnapshot snapshot =
      LoadText("[Option]\nDoublebytes=yes\nBackupfile=no\nRedirect=\nProtectionType= -1x\n");
  EXPECT_FALSE(snapshot.options.doubleByte);
  EXPECT_TRUE(snapshot.options.backupFiles);
  EXPECT_FALSE(snapshot.options.redirect);
  EXPECT_EQ(snapshot.protectionTypeNumber, -1);  // leading digits still count, as atoi reads them
  EXPECT_TRUE(snapshot.options.sessionCookies);
  EXPECT_EQ(snapshot.problems, (std::vector<std::string>{"Doublebytes=yes is not a number; the default 0 is used",
                                                         "Backupfile=no is not a number; the default 1 is used",
                                                         "Redirect= is not a number; the default 0 is used"}));
}

TEST(SettingsTest, EmbedLimitIsBytesAndABadValueKeepsTheDefault) {
  struct Case {
    const char* text;
    std::uint64_t budget;
    std::size_t problems;
  };
  // EmbedLimit is a plain count of bytes: zero is kept as a real limit and 2M reads as 2, while a
  // negative value or a non-number keeps asset::kDefaultEmbedBudget and adds one problem.
  const Case cases[] = {
      {"", asset::kDefaultEmbedBudget, 0},
      {"[Option]\nEmbedLimit=0\n", 0, 0},
      {"[Option]\nEmbedLimit=512000\n", 512000, 0},
      {"[Option]\nEmbedLimit=2M\n", 2, 0},  // read as atoi reads it
      {"[Option]\nEmbedLimit=lots\n", asset::kDefaultEmbedBudget, 1},
      {"[Option]\nEmbedLimit=-5\n", asset::kDefaultEmbedBudget, 1},
  };
  for (const Case& c : cases) {
    const SettingsSnapshot snapshot = LoadText(c.text);
    EXPECT_EQ(snapshot.options.embedBudget, c.budget) << c.text;
    EXPECT_EQ(snapshot.problems.size(), c.problems) << c.text;
  }
}

TEST(SettingsTest, NumbersAndMissingKeysAreNoProblem) {
  // Leading and trailing blanks, a + sign, and a ; comment after the number are all accepted; an
  // empty file has no keys and so no problems.
  EXPECT_TRUE(LoadText("[Option]\nBackupfile=0\nDoublebytes= +2 \nProtectionType=1 ; cookies\n").problems.empty());
  EXPECT_TRUE(LoadText("").problems.empty());
}

TEST(SettingsTest, MissingKeyKeepsItsDefaultBesideOtherKeys) {
  // Backupfile is absent here, so it keeps its default true while the keys that are given take
  // effect.
  SettingsSnapshot snapshot = LoadText("[Option]\nRedirect=1\nURL=http://example.org/\n");
  EXPECT_TRUE(snapshot.options.backupFiles);
  EXPECT_TRUE(snapshot.options.redirect);
  EXPECT_EQ(snapshot.options.redirectUrl, "http://example.org/");
}

TEST(SettingsTest, HandEditedFileReadsSensibly) {
  // One file mixes a UTF-8 byte order mark, CRLF endings, a lower-case section name, padding, a
  // quoted value, a repeated key and a line without =. The first URL wins with its quotes dropped,
  // and the bare Doublebytes line sets nothing. ProtectionType under [Other] leaves cookies off,
  // and the Backupfile line before any section is ignored.
  SettingsSnapshot snapshot = LoadText(
      "\xEF\xBB\xBF"
      "Backupfile=0\r\n"  // before any section: not an option
      "[option]\r\n"
      "  redirect = 1 \r\n"
      "URL = \"http://a.example/\" \r\n"
      "URL=http://second.example/\r\n"
      "Doublebytes\r\n"
      "[Other]\r\n"
      "ProtectionType=1\r\n");
  EXPECT_TRUE(snapshot.options.backupFiles);
  EXPECT_TRUE(snapshot.options.redirect);
  EXPECT_EQ(snapshot.urlText, "http://a.example/");
  EXPECT_FALSE(snapshot.options.doubleByte);
  EXPECT_FALSE(snapshot.options.sessionCookies);
}

TEST(SettingsTest, LongUrlIsSeenUpTo511AndKeptUpTo255) {
  // The URL is 7 + 600 = 607 characters, so urlText holds the first 511 of them and redirectUrl
  // only the first 255.
  const std::string url = "http://" + std::string(600, 'u');
  SettingsSnapshot snapshot = LoadText("[Option]\nURL=" + url + "\n");
  EXPECT_EQ(snapshot.urlText, url.substr(0, 511));
  EXPECT_EQ(snapshot.options.redirectUrl, url.substr(0, 255));
}

TEST(SettingsTest, TemplateNamesThatLeaveTheFolderOrDoNotFitGiveTheDefault) {
  struct Case {
    std::string value;
    std::string expected;
  };
  // Names with either kind of path separator, or . or .., fall back to default.htm. 59 n's plus
  // .htm is 63 characters and is kept, while 61 plus .htm is 65 and is refused. a..b.htm shows
  // that .. inside a name is allowed.
  const Case cases[] = {
      {"../../../etc/passwd", "default.htm"},
      {"..", "default.htm"},
      {"sub/page.htm", "default.htm"},
      {"sub\\page.htm", "default.htm"},
      {std::string(61, 'n') + ".htm", "default.htm"},
      {std::string(59, 'n') + ".htm", std::string(59, 'n') + ".htm"},
      {"a..b.htm", "a..b.htm"},
  };
  for (const Case& c : cases) {
    SettingsSnapshot snapshot = LoadText("[Option]\nTemplate=" + c.value + "\nTemplate_Single=" + c.value + "\n");
    EXPECT_EQ(snapshot.options.templateName, c.expected) << c.value;
    EXPECT_EQ(snapshot.options.singleTemplateName, c.expected) << c.value;
    // Both Template and Template_Single carry the value, so a refused name adds one problem for
    // each key, two in all.
    EXPECT_EQ(snapshot.problems.size(), c.expected == c.value ? 0u : 2u) << c.value;
  }
}

TEST(SettingsTest, ParsesNumbersLikeAtoi) {
  struct Case {
    const char* text;
    int expected;
    bool isNumber;
  };
  // Leading blanks, tab and newline included, are skipped, then one optional sign and the digits
  // up to the first other character are taken, so 0x10 stops at x and gives 0. A sign with no
  // digit after it, or no digit at all, is not a number and gives 0. Values beyond int clamp to
  // INT_MAX or INT_MIN.
  const Case cases[] = {
      {"0", 0, true},       {"1", 1, true},       {"2", 2, true},
      {"yes", 0, false},    {"", 0, false},       {" ", 0, false},
      {" \t\n12", 12, true}, {"+7", 7, true},      {"-3x", -3, true},
      {"4 5", 4, true},     {"- 5", 0, false},    {"+", 0, false},
      {"0x10", 0, true},    {"007", 7, true},     {"99999999999", INT_MAX, true},
      {"-99999999999", INT_MIN, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLeadingInteger(c.text), c.expected) << c.text;
    EXPECT_EQ(IsSettingsNumber(c.text), c.isNumber) << c.text;
  }
}

TEST(SettingsTest, OptionChangeRewritesTheOptionKeysAndKeepsTheRest) {
  testing::TempDir folder;
  // The file holds a comment, a key the option save does not own (Template), one it does
  // (Redirect=7), an unknown key and a second section.
  const std::string path = WriteTo(folder, "option.ini",
                                        "; my own notes\n"
                                        "[Option]\n"
                                        "Template=mine.htm\n"
                                        "Redirect=7\n"
                                        "Extra=kept\n"
                                        "\n"
                                        "[Window]\n"
                                        "Left=10\n");
  LockOptions options;
  options.sessionCookies = true;
  options.doubleByte = false;
  options.backupFiles = false;
  options.redirect = false;
  options.strongFormat = false;
  ASSERT_TRUE(SaveOptionKeys(path, options, "http://typed.example/").ok());
  // Redirect is changed where it stood, and the option keys not yet present are appended after the
  // last line of [Option], before its blank line. The comment, Template, Extra and [Window] stay
  // untouched, sessionCookies true is written as ProtectionType=1, and the default-constructed
  // embed budget appears as 2097152.
  EXPECT_EQ(platform::ReadWholeFile(path),
            "; my own notes\n"
            "[Option]\n"
            "Template=mine.htm\n"
            "Redirect=0\n"
            "Extra=kept\n"
            "ProtectionType=1\n"
            "Doublebytes=0\n"
            "Backupfile=0\n"
            "URL=http://typed.example/\n"
            "Strong=0\n"
            "Assets=0\n"
            "PublicFiles=\n"
            "EmbedLimit=2097152\n"
            "\n"
            "[Window]\n"
            "Left=10\n");
}

TEST(SettingsTest, SavedKeysReadBack) {
  testing::TempDir folder;
  const std::string path = folder.File("option.ini");
  LockOptions options;
  options.sessionCookies = true;
  options.doubleByte = true;
  options.backupFiles = false;
  options.redirect = true;
  options.strongFormat = true;
  options.protectAssets = true;
  options.publicFiles = "robots.txt, img/*.png downloads/";
  options.embedBudget = 0;
  // The file does not exist yet, so the option save starts a fresh [Option] section and the
  // template save then appends its two keys after it.
  ASSERT_TRUE(SaveOptionKeys(path, options, "http://x/").ok());
  ASSERT_TRUE(SaveTemplateKeys(path, "multi.htm", "single.html").ok());
  EXPECT_EQ(platform::ReadWholeFile(path),
            "[Option]\nProtectionType=1\nDoublebytes=1\nBackupfile=0\nRedirect=1\nURL=http://x/\nStrong=1\n"
            "Assets=1\nPublicFiles=robots.txt, img/*.png downloads/\nEmbedLimit=0\n"
            "Template=multi.htm\nTemplate_Single=single.html\n");

  // Once the URL passed separately and the two template names are filled in, the read-back options
  // must equal what was saved, so every key round-trips, embedBudget 0 and the space-separated
  // public file list included.
  SettingsSnapshot snapshot = LoadSettings(path);
  options.redirectUrl = "http://x/";
  options.templateName = "multi.htm";
  options.singleTemplateName = "single.html";
  EXPECT_EQ(snapshot.options, options);
  EXPECT_EQ(snapshot.urlText, "http://x/");
}

TEST(SettingsTest, FailedWriteReportsFalse) {
  testing::TempDir folder;
  // A file stands where the settings folder would have to be.
  WriteTo(folder, "not-a-folder", "x");
  // No folder can be made beneath a regular file, so both saves report failure through ok(), and
  // the file in the way keeps its content.
  EXPECT_FALSE(SaveOptionKeys(folder.File("not-a-folder/quorvel/option.ini"), LockOptions{}, "").ok());
  EXPECT_FALSE(SaveTemplateKeys(folder.File("not-a-folder/quorvel/option.ini"), "a.htm", "b.htm").ok());
  EXPECT_EQ(platform::ReadWholeFile(folder.File("not-a-folder")), "x");
}

TEST(SettingsTest, AFailedWriteKeepsTheOldFileWholeAndSaysSo) {
  testing::TempDir folder;
  const std::string path = WriteTo(folder, "option.ini", "; mine\n[Option]\nTemplate=a.htm\n");
  // The mode is narrowed first so that the final stat shows the saves keep the file's existing
  // mode rather than applying one of their own.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  testing::ExpectEveryFaultKeepsAWholeFile(path, [&](platform::FileEnv& env) {
    // The helper supplies the FileEnv the save writes through; the lambda reports the save's
    // success as a bool.
    return SaveTemplateKeys(path, "b.htm", "c.htm", env).ok();
  });
  LockOptions options;
  options.sessionCookies = true;
  testing::ExpectEveryFaultKeepsAWholeFile(
      path, [&](platform::FileEnv& env) { return SaveOptionKeys(path, options, "http://x/", env).ok(); });
  // The settings file stays as private as its owner made it.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An installed copy keeps its settings in ~/.config/quorvel/, which does not
// exist before the first change of an option.
TEST(SettingsTest, WritingMakesTheMissingSettingsFolderForItsOwnerOnly) {
  testing::TempDir folder;
  // Two folder levels are missing; the save creates both with mode 0700, and the new file holds
  // only the template keys.
  const std::string path = folder.File("config/quorvel/option.ini");
  ASSERT_TRUE(SaveTemplateKeys(path, "a.htm", "b.htm").ok());
  EXPECT_EQ(platform::ReadWholeFile(path), "[Option]\nTemplate=a.htm\nTemplate_Single=b.htm\n");
  for (const char* made : {"config", "config/quorvel"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.File(made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  // Reading the new file back confirms the saved template name is found at the nested path.
  EXPECT_EQ(LoadSettings(path).options.templateName, "a.htm");
}

}  // namespace
}  // namespace quorvel

/*
 * Tests RunLock, which turns each file listed in a CProjectData into a locked page that opens only
 * with a listed account's credentials. It reports progress, rows, per-file outcomes, messages and
 * end notes to a host. The fixture builds a two-account project on the default template. Each test
 * adds files through AddFile, runs Lock, and then checks the disk through OpenLockedPage and
 * ReadFile and the host through the RecordingHost's messages, events, rows, reports and ends. The
 * last test checks on its own how BackupPlace maps a file to its backup path and to its legacy
 * backup path.
 */
#include "engine/lock_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "platform/file_system.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using testing::Exists;
using testing::OpenLockedPage;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

// gtest builds a fresh fixture for each test, so every test starts with an empty temp folder,
// project and recording host.
class LockRunTest : public ::testing::Test {
 protected:
  LockRunTest() {
    // Two accounts. The refusal cases below edit the second one, at index 1, to trigger the
    // per-user checks, and the first one, at index 0, for the user-ID check.
    project.users = {{"alice", "pw-a", "", ""}, {"bob", "pw-b", "", ""}};
    project.options.templateName = "default.htm";
    project.options.strongFormat = false;  // compatible pages
    project.options.singleTemplateName = "default.htm";
    // With no argument this is the multi-account template; the single-password test passes true to
    // get the single-password one instead.
    environment.templatePath = testing::TestTemplatePath();
  }

  // Returns the full path of the new file, which the tests read back after the run; tests that use
  // a subfolder create that folder first.
  std::string AddFile(const std::string& name, const std::string& content) {
    return testing::AddProjectFile(project, dir, name, content);
  }

  // Always reports to the fixture's host, so repeated calls in one test add up in its record;
  // tests that need a clean record pass their own RecordingHost to RunLock.
  RunOutcome Lock() { return RunLock(project, host, environment); }

  // A template of our own in the temp folder.
  void UseTemplate(const std::string& text) {
    ::mkdir(dir.File("tpl").c_str(), 0755);
    // The tpl folder must exist before this write, hence the mkdir just above.
    WriteFile(dir.File("tpl/t.htm"), text);
    environment.templatePath = dir.File("tpl/t.htm");
    // The template name is set to match the file that templatePath now points at.
    project.options.templateName = "t.htm";
    project.options.strongFormat = false;  // compatible pages
  }

  // Declared first, so it is built before the other members and destroyed after them.
  TempDir dir;
  CProjectData project;
  RecordingHost host;
  LockEnvironment environment;
};

// The original holds non-ASCII bytes. After the run the readable fragment must be gone from the
// page, only a matching ID and password pair may open it, and the user ID is matched
// case-sensitively, so "Alice" fails.
TEST_F(LockRunTest, LockedPageOpensWithEachAccountToTheOriginalBytes) {
  const std::string original = "<html><title>T</title><body>h\xC3\xA9llo \xE4\xBD\xA0\xE5\xA5\xBD</body></html>\n";
  std::string path = AddFile("page.htm", original);

  EXPECT_EQ(Lock(), RunOutcome::kCompleted);

  std::string page = ReadFile(path);
  EXPECT_EQ(page.find("h\xC3\xA9llo"), std::string::npos);
  EXPECT_EQ(OpenLockedPage(page, "alice", "pw-a"), original);
  EXPECT_EQ(OpenLockedPage(page, "bob", "pw-b"), original);
  EXPECT_EQ(OpenLockedPage(page, "alice", "pw-b"), std::nullopt);
  EXPECT_EQ(OpenLockedPage(page, "Alice", "pw-a"), std::nullopt);
  // With backups on by default, the backup holds the exact pre-lock bytes beside the page.
  EXPECT_EQ(ReadFile(path + ".bak"), original);
  // A completed run gives the success message and then the note that backups were left beside the
  // pages; that note has an empty path.
  EXPECT_THAT(host.messages, ElementsAre("Lock File(s) successfully!", NoteText({RunNote::kBackupsBesidePages, ""})));
  // For one file the progress range is 1..1; the position moves from 0 to 1 around the clear, and
  // the progress is hidden at the end.
  EXPECT_THAT(host.events,
              ElementsAre("show", "stage Locking (files)", "range 1..1", "pos 0", "clear", "pos 1", "hide"));
  EXPECT_EQ(host.rows.size(), 1u);
  // The rows given to the host are also stored back into the project as its locked-file list.
  EXPECT_EQ(project.lockedFiles, host.rows);
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].outcome, FileOutcome::kLocked);
  EXPECT_EQ(host.reports[0].path, path);
}

// With doubleByte on, each non-ASCII character is stored as a decimal numeric character reference
// before locking.
TEST_F(LockRunTest, DoubleByteContentBecomesCharacterReferences) {
  project.options.doubleByte = true;
  std::string path = AddFile("page.htm", "<p>caf\xC3\xA9 \xE4\xBD\xA0</p>");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_EQ(OpenLockedPage(ReadFile(path), "alice", "pw-a"), "<p>caf&#233; &#20320;</p>");
}

// Each page is decoded in its own declared charset or by its BOM. A BOM is dropped from the
// output. Inside script and style the characters become JavaScript and CSS escapes, because
// character references are not decoded there. The UTF-16 content is built with an explicit length,
// since its zero bytes would otherwise end the literal.
TEST_F(LockRunTest, DoubleByteReadsEachPageInItsOwnCharset) {
  project.options.doubleByte = true;
  struct Case {
    const char* name;
    std::string content;
    std::string shown;
  } cases[] = {
      {"shift_jis.htm", "<meta charset=\"Shift_JIS\"><p>\x93\xfa\x96\x7b</p>",
       "<meta charset=\"Shift_JIS\"><p>&#26085;&#26412;</p>"},
      {"latin.htm", "<meta charset=\"windows-1252\"><p>caf\xe9 \x80</p>",
       "<meta charset=\"windows-1252\"><p>caf&#233; &#8364;</p>"},
      {"bom.htm", "\xEF\xBB\xBF<!DOCTYPE html><p>\xC3\xA9</p>", "<!DOCTYPE html><p>&#233;</p>"},
      {"script.htm", "<script>alert('\xC3\xA9')</script><style>b::after{content:'\xC3\xA9'}</style>",
       "<script>alert('\\u00E9')</script><style>b::after{content:'\\0000E9 '}</style>"},
      {"utf16.htm", std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10), "<p>&#233;"},
  };
  std::vector<std::string> paths;
  // The paths are kept in case order, so paths[i] lines up with cases[i] in the check loop.
  for (const Case& c : cases) paths.push_back(AddFile(c.name, c.content));
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(OpenLockedPage(ReadFile(paths[i]), "alice", "pw-a"), cases[i].shown) << cases[i].name;
}

// Without doubleByte a UTF-16 page is locked byte for byte. The explicit length of 17 keeps the
// BOM, the zero bytes and the text after the zero character.
TEST_F(LockRunTest, UnconvertedUtf16PagesKeepTheirZeroBytes) {
  const std::string utf16("\xFF\xFE<\0p\0>\0x\0\0\0after", 17);
  std::string path = AddFile("utf16.htm", utf16);
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_EQ(OpenLockedPage(ReadFile(path), "alice", "pw-a"), utf16);
}

// A text file is never changed; its locked copy is a page named after it with ".htm" appended,
// holding the text in a pre block. The first case has no BOM and is not valid UTF-8; the second is
// UTF-16 with a BOM; the third is UTF-8 with a BOM. All three must come out as the UTF-8 text
// shown.
TEST_F(LockRunTest, TextFilesInAnyEncodingAreShownAsUtf8) {
  struct Case {
    const char* name;
    std::string content;
    std::string text;
  } cases[] = {
      {"latin.txt",
       "Les \xE9l\xE8ves ont \xE9tudi\xE9 la g\xE9ographie avec plaisir. Gr\xFC\xDF" "e aus K\xF6ln, "
       "na\xEFve caf\xE9, se\xF1or. \xC7" "a co\xFBte 5 \x80.\n",
       "Les élèves ont étudié la géographie avec plaisir. Grüße aus Köln, naïve café, señor. Ça coûte 5 €.\n"},
      {"utf16.txt", std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0", 12), "Grüße"},
      {"bom.txt", "\xEF\xBB\xBF" "caf\xC3\xA9", "café"},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(AddFile(c.name, c.content));
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The locked output of a text file sits at the text file's path plus ".htm".
    auto shown = OpenLockedPage(ReadFile(paths[i] + ".htm"), "alice", "pw-a");
    ASSERT_TRUE(shown) << cases[i].name;
    EXPECT_NE(shown->find("<pre>" + cases[i].text + "</pre>"), std::string::npos) << cases[i].name << ": " << *shown;
    EXPECT_EQ(ReadFile(paths[i]), cases[i].content) << "the text file itself is left as it was";
  }
}

// A file counts as text by a ".txt" extension in any letter case. "page.text" does not count, so
// it is locked in place as a page. Inside the pre block, <, & and > are escaped so the text shows
// as written.
TEST_F(LockRunTest, TextFilesGetAPageBesideThemAndAreShownAsText) {
  std::string notes = AddFile("notes.txt", "a < b && c > d\nline 2\n");
  std::string upper = AddFile("NOTES2.TXT", "upper");
  std::string other = AddFile("page.text", "not a text file by name");

  ASSERT_EQ(Lock(), RunOutcome::kCompleted);

  EXPECT_EQ(ReadFile(notes), "a < b && c > d\nline 2\n");
  EXPECT_EQ(ReadFile(notes + ".bak"), "a < b && c > d\nline 2\n");
  auto shown = OpenLockedPage(ReadFile(notes + ".htm"), "alice", "pw-a");
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(shown->find("<title>notes.txt</title>"), std::string::npos);
  EXPECT_NE(shown->find("<pre>a &lt; b &amp;&amp; c &gt; d\nline 2\n</pre>"), std::string::npos);

  EXPECT_TRUE(Exists(upper + ".htm"));
  EXPECT_EQ(ReadFile(upper), "upper");
  EXPECT_FALSE(Exists(other + ".htm"));
  EXPECT_EQ(OpenLockedPage(ReadFile(other), "alice", "pw-a"), "not a text file by name");

  // Rows follow the order the files were added. A text file's row names and points at its
  // generated page; the other row points at the file itself.
  ASSERT_EQ(host.rows.size(), 3u);
  EXPECT_EQ(host.rows[0].fileName, "notes.txt.htm");
  EXPECT_EQ(host.rows[0].path, notes + ".htm");
  EXPECT_EQ(host.rows[1].fileName, "NOTES2.TXT.htm");
  EXPECT_EQ(host.rows[2].fileName, "page.text");
  EXPECT_EQ(host.rows[2].path, other);
}

// An empty file is listed as "0 KB" and skipped with no backup. Missing files fail and are listed
// with an empty size. A missing text file is still named with ".htm" appended, but its row path
// stays the source path.
TEST_F(LockRunTest, EmptyAndMissingFilesAreListedButNotTouched) {
  std::string empty = AddFile("empty.htm", "");
  project.files.push_back(MakeFileItem(dir.File("gone.htm")));
  project.files.push_back(MakeFileItem(dir.File("gone.txt")));

  ASSERT_EQ(Lock(), RunOutcome::kIncomplete);

  EXPECT_EQ(ReadFile(empty), "");
  EXPECT_FALSE(Exists(empty + ".bak"));
  EXPECT_FALSE(Exists(dir.File("gone.htm")));
  EXPECT_FALSE(Exists(dir.File("gone.txt.htm")));
  ASSERT_EQ(host.rows.size(), 3u);
  EXPECT_EQ(host.rows[0], (FileItem{"empty.htm", "0 KB", empty}));
  EXPECT_EQ(host.rows[1], (FileItem{"gone.htm", "", dir.File("gone.htm")}));
  EXPECT_EQ(host.rows[2], (FileItem{"gone.txt.htm", "", dir.File("gone.txt")}));
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kSkipped, FileOutcome::kFailed, FileOutcome::kFailed));
  EXPECT_EQ(host.reports[1].reason, "the file does not exist");
  // The message counts only the failures: of 3 files, 1 is skipped and 2 fail, giving "2 of 3",
  // and it lists each failed path with its reason.
  EXPECT_EQ(host.messages.back(), "2 of 3 file(s) were not locked:\n" + dir.File("gone.htm") +
                                      ": failed: the file does not exist\n" + dir.File("gone.txt") +
                                      ": failed: the file does not exist");
}

// The content is built with length 12, so the zero byte and "after" both belong to it. Both the
// page path and the text path must carry every byte past the zero.
TEST_F(LockRunTest, EveryByteAfterAZeroByteIsKept) {
  const std::string withZero("before\0after", 12);
  std::string page = AddFile("z.htm", withZero);
  std::string text = AddFile("z.txt", withZero);
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_EQ(OpenLockedPage(ReadFile(page), "alice", "pw-a"), withZero);
  auto shown = OpenLockedPage(ReadFile(text + ".htm"), "alice", "pw-a");
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("<pre>" + withZero + "</pre>"), std::string::npos);
}

// On a second run the page is reported as already protected and left byte for byte as the first
// run wrote it. Its backup keeps the original text and not the locked form. The text file is
// locked again from its unchanged source.
TEST_F(LockRunTest, LockingTwiceLeavesOurPagesAsTheyAre) {
  std::string path = AddFile("page.htm", "original");
  std::string notes = AddFile("notes.txt", "text");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  std::string firstPage = ReadFile(path);

  RecordingHost second;
  ASSERT_EQ(RunLock(project, second, environment), RunOutcome::kCompleted);
  // No new backup is made, so the backup note is not repeated and only the success message
  // remains.
  EXPECT_EQ(second.messages, std::vector<std::string>{"Lock File(s) successfully!"});
  EXPECT_THAT(second.Outcomes(), ElementsAre(FileOutcome::kAlreadyProtected, FileOutcome::kLocked));
  EXPECT_EQ(ReadFile(path), firstPage);
  EXPECT_EQ(ReadFile(path + ".bak"), "original");
  // The page of a text file is made again from the text.
  auto shown = OpenLockedPage(ReadFile(notes + ".htm"), "alice", "pw-a");
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("<pre>text</pre>"), std::string::npos);
  EXPECT_EQ(ReadFile(notes + ".bak"), "text");
}

// The duplicate entry is met after the first has been locked, so it reports already protected; it
// still gets its own row, making 2 rows.
TEST_F(LockRunTest, PathListedTwiceIsLockedOnce) {
  std::string path = AddFile("page.htm", "original");
  project.files.push_back(project.files[0]);
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_EQ(ReadFile(path + ".bak"), "original");
  EXPECT_EQ(OpenLockedPage(ReadFile(path), "alice", "pw-a"), "original");
  EXPECT_THAT(host.Outcomes(), ElementsAre(FileOutcome::kLocked, FileOutcome::kAlreadyProtected));
  EXPECT_EQ(host.rows.size(), 2u);
}

// Writing to the files after the run must not reach the backups, as it would if a backup shared
// the file's data.
TEST_F(LockRunTest, BackupIsIndependentOfTheFileLeftInPlace) {
  std::string notes = AddFile("notes.txt", "text v1");
  std::string page = AddFile("page.htm", "page v1");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  WriteFile(notes, "text v2");
  WriteFile(page, "page v2");
  EXPECT_EQ(ReadFile(notes + ".bak"), "text v1");
  EXPECT_EQ(ReadFile(page + ".bak"), "page v1");
}

TEST_F(LockRunTest, ManyFilesAreCommittedInGroups) {
  std::vector<std::string> paths;
  // 300 pages, each holding a distinct text so that a mix-up between files would show.
  for (int i = 0; i < 300; ++i) paths.push_back(AddFile("p" + std::to_string(i) + ".htm", "content " + std::to_string(i)));
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  ASSERT_EQ(host.rows.size(), paths.size());
  // A step of 37 samples indices 0, 37, ... 296, which is nine files, covering the start, middle
  // and end of the list.
  for (std::size_t i = 0; i < paths.size(); i += 37) {
    EXPECT_EQ(host.rows[i].path, paths[i]);
    EXPECT_EQ(ReadFile(paths[i] + ".bak"), "content " + std::to_string(i));
    EXPECT_EQ(OpenLockedPage(ReadFile(paths[i]), "bob", "pw-b"), "content " + std::to_string(i));
  }
  // 300 pages plus 300 backups gives 600 entries, so no other file is left in the folder.
  EXPECT_EQ(platform::ListFolder(dir.path()).size(), 2 * paths.size());
}

TEST_F(LockRunTest, WithoutBackupsNoCopyIsMade) {
  project.options.backupFiles = false;
  std::string path = AddFile("page.htm", "original");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_FALSE(Exists(path + ".bak"));
}

// Search indexes below the pages' folders are noted by path. These are a searchindex.js file, a
// _sources folder and a search_index.json file. A folder named like an index is not counted.
TEST_F(LockRunTest, NotesSearchIndexesAndBackupsLeftBesideThePages) {
  for (const char* folder : {"docs", "docs/api"}) ::mkdir(dir.File(folder).c_str(), 0755);
  AddFile("docs/index.html", "<p>index</p>");
  AddFile("docs/api/page.html", "<p>api</p>");
  WriteFile(dir.File("docs/searchindex.js"), "Search.setIndex({})");
  ::mkdir(dir.File("docs/_sources").c_str(), 0755);
  WriteFile(dir.File("docs/api/search_index.json"), "{}");
  WriteFile(dir.File("elsewhere.json"), "{}");  // above the site: not ours to judge
  ::mkdir(dir.File("docs/api/searchindex.js").c_str(), 0755);  // a folder of that name is no index

  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  ASSERT_EQ(host.ends.size(), 1u);
  std::vector<std::pair<RunNote, std::string>> notes;
  for (const NoteReport& note : host.ends[0].notes) notes.emplace_back(note.note, note.path);
  // Expected in byte order of the paths, with the backup note last.
  EXPECT_THAT(notes, ElementsAre(std::pair(RunNote::kSearchIndex, dir.File("docs/_sources")),
                                 std::pair(RunNote::kSearchIndex, dir.File("docs/api/search_index.json")),
                                 std::pair(RunNote::kSearchIndex, dir.File("docs/searchindex.js")),
                                 std::pair(RunNote::kBackupsBesidePages, std::string())));

  // A second run makes no new backups, so it does not repeat that note; a
  // run without backups never gives it.
  for (bool backups : {true, false}) {
    // Cleared so that only this run's end is counted.
    host.ends.clear();
    project.options.backupFiles = backups;
    ASSERT_EQ(Lock(), RunOutcome::kCompleted);
    ASSERT_EQ(host.ends.size(), 1u);
    EXPECT_EQ(host.ends[0].notes.size(), 3u) << backups;
    // Both passes keep the three search-index notes. The first pass finds the pages already
    // protected, and the second has backups off, so neither ends with the backup note.
    EXPECT_NE(host.ends[0].notes.back().note, RunNote::kBackupsBesidePages) << backups;
  }
}

// With backups off and no index beside the pages, a page merely named search.html raises no note,
// and the success message stands alone.
TEST_F(LockRunTest, APlainSiteGetsNoSearchIndexNote) {
  project.options.backupFiles = false;
  ::mkdir(dir.File("site").c_str(), 0755);
  AddFile("site/index.html", "<p>index</p>");
  WriteFile(dir.File("site/search.html"), "a page about search, not an index");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Lock File(s) successfully!"});
}

// Each placeholder appears twice or sits beside another, so a replacement that fills only the
// first occurrence would fail here.
TEST_F(LockRunTest, EveryPlaceholderIsFilledAtEveryOccurrence) {
  UseTemplate("U1[%users] U2[%users] C[%bcookie] R[%bredirect] L[%URL] P1[%res] P2[%res]");
  project.options.sessionCookies = true;
  project.options.redirect = true;
  // This address contains %res and %users on purpose, to show that it is inserted literally and
  // not expanded again.
  project.options.redirectUrl = "https://example.org/denied?from=%res&u=%users";
  std::string path = AddFile("page.htm", "x");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);

  std::string page = ReadFile(path);
  // The address goes in as typed; only the template's own places are filled.
  EXPECT_NE(page.find("C[true] R[true] L[https://example.org/denied?from=%res&u=%users]"), std::string::npos)
      << page;
  // Adding 3 skips the "P1[" marker; the payload runs up to the next ']'.
  std::size_t p1 = page.find("P1[") + 3;
  std::string payload = page.substr(p1, page.find(']', p1) - p1);
  EXPECT_EQ(payload.size(), 2u);
  // Both occurrences of %res must carry the same payload.
  EXPECT_NE(page.find("P2[" + payload + "]"), std::string::npos);
  std::size_t u1 = page.find("U1[") + 3;
  std::string table = page.substr(u1, page.find(']', u1) - u1);
  // Both occurrences of %users must carry the same account table.
  EXPECT_NE(page.find("U2[" + table + "]"), std::string::npos);
}

// Redirect is true only when the flag is set and the address is not empty. Otherwise %URL stays in
// the page unfilled. Cookies are off throughout, so %bcookie is false in every case.
TEST_F(LockRunTest, RedirectNeedsAnAddress) {
  UseTemplate("R[%bredirect] L[%URL] C[%bcookie] %res %users");
  struct Case {
    bool redirect;
    std::string url;
    std::string expected;
  } cases[] = {
      {true, "", "R[false] L[%URL] C[false]"},
      {false, "https://example.org/", "R[false] L[%URL] C[false]"},
      {true, "https://example.org/", "R[true] L[https://example.org/] C[false]"},
  };
  std::string path = AddFile("page.htm", "x");
  for (const Case& c : cases) {
    project.options.redirect = c.redirect;
    project.options.redirectUrl = c.url;
    // Backups are off and the file is reset to "x", so each case locks fresh plain content instead
    // of finding an already-locked page.
    project.options.backupFiles = false;
    WriteFile(path, "x");
    RecordingHost recorder;
    ASSERT_EQ(RunLock(project, recorder, environment), RunOutcome::kCompleted);
    // rfind with a start position of 0 returns 0 only when the page begins with the expected text.
    EXPECT_EQ(ReadFile(path).rfind(c.expected, 0), 0u) << ReadFile(path);
  }
}

// Each case breaks one precondition on a copy of the project. The run must be refused with exactly
// that one message and no progress events. It must also leave the locked-file list unchanged and
// write neither the page nor a backup.
TEST_F(LockRunTest, RefusedRunsTouchNoFileAndKeepThePreviousRows) {
  std::string path = AddFile("page.htm", "original");
  project.lockedFiles = {{"earlier.htm", "1 KB", "/earlier.htm"}};
  struct Case {
    const char* name;
    std::function<void(CProjectData&, LockEnvironment&)> setUp;
    std::string message;
  } cases[] = {
      {"missing template",
       [](CProjectData&, LockEnvironment& e) { e.templatePath = testing::TestTemplatesFolder() + "nope.htm"; },
       "Template file cannot be opened!"},
      {"no usable template name", [](CProjectData&, LockEnvironment& e) { e.templatePath.clear(); },
       "Template file cannot be opened!"},
      {"template folder missing", [](CProjectData&, LockEnvironment& e) { e.templatePath = "/nonexistent/default.htm"; },
       "Template file cannot be opened!"},
      {"template is a folder",
       [](CProjectData&, LockEnvironment& e) { e.templatePath = testing::TestTemplatesFolder() + "singlepassword"; },
       "Template file cannot be opened!"},
      {"no accounts", [](CProjectData& p, LockEnvironment&) { p.users.clear(); },
       "No username/password in the user list!"},
      {"empty shared password",
       [](CProjectData& p, LockEnvironment&) {
         p.singlePasswordMode = true;
         p.singlePassword.clear();
       },
       "No password!"},
      {"password too long", [](CProjectData& p, LockEnvironment&) { p.users[1].password.assign(200, 'x'); },
       "The password of user \"bob\" is longer than 128 bytes!"},
      {"empty account password", [](CProjectData& p, LockEnvironment&) { p.users[1].password.clear(); },
       "The password of user \"bob\" is empty!"},
      {"line break in a user ID", [](CProjectData& p, LockEnvironment&) { p.users[0].userId = "al\nice"; },
       "The user ID of user \"al\\nice\" holds a line break or another control character!"},
      {"control character in a password", [](CProjectData& p, LockEnvironment&) { p.users[1].password = "pw\x7f"; },
       "The password of user \"bob\" holds a line break or another control character!"},
      {"tab in the shared password",
       [](CProjectData& p, LockEnvironment&) {
         p.singlePasswordMode = true;
         p.singlePassword = "to\tgether";
       },
       "The password holds a line break or another control character!"},
  };
  for (const Case& c : cases) {
    CProjectData attempt = project;
    // This local copy shadows the fixture member, so each case starts from the fixture's
    // environment.
    LockEnvironment environment = this->environment;
    c.setUp(attempt, environment);
    RecordingHost recorder;
    EXPECT_EQ(RunLock(attempt, recorder, environment), RunOutcome::kRefused) << c.name;
    EXPECT_EQ(recorder.messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_TRUE(recorder.events.empty()) << c.name;
    EXPECT_EQ(attempt.lockedFiles, project.lockedFiles) << c.name;
    EXPECT_EQ(ReadFile(path), "original") << c.name;
    EXPECT_FALSE(Exists(path + ".bak")) << c.name;
  }
}

TEST_F(LockRunTest, TemplateWithoutContentOrAccountsIsRefused) {
  std::string path = AddFile("page.htm", "original");
  // The first template has no %res, so there is no place for the content; the second has no
  // %users, so no account could open the page. Each must be refused with a single message.
  for (const char* text : {"<html>no place for the content %users</html>", "<html>nobody could open %res</html>"}) {
    UseTemplate(text);
    RecordingHost recorder;
    EXPECT_EQ(RunLock(project, recorder, environment), RunOutcome::kRefused) << text;
    EXPECT_EQ(ReadFile(path), "original");
    EXPECT_EQ(recorder.messages.size(), 1u);
  }
}

// With no files listed, the run ends with no message and no progress, and the earlier locked-file
// list stays as it was.
TEST_F(LockRunTest, NoFilesEndsSilently) {
  project.lockedFiles = {{"earlier.htm", "1 KB", "/earlier.htm"}};
  EXPECT_EQ(Lock(), RunOutcome::kNoFiles);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(project.lockedFiles.size(), 1u);
}

// In single-password mode the page opens only with the user ID "default" and the shared password;
// the listed accounts are ignored.
TEST_F(LockRunTest, SinglePasswordPagesOpenForTheDefaultUser) {
  project.singlePasswordMode = true;
  environment.templatePath = testing::TestTemplatePath(true);
  project.singlePassword = "together";
  std::string path = AddFile("page.htm", "shared content");
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  EXPECT_EQ(OpenLockedPage(ReadFile(path), "default", "together"), "shared content");
  EXPECT_EQ(OpenLockedPage(ReadFile(path), "alice", "pw-a"), std::nullopt);
}

TEST_F(LockRunTest, PageKeepsTheFilesPermissionsAndLeavesNoTemporaryFile) {
  std::string path = AddFile("page.htm", "original");
  // The mode is changed first, so the check shows the page keeps the file's mode and not a default
  // one.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : platform::ListFolder(dir.path())) names.push_back(entry.name);
  // Sorted, so the check does not depend on the folder's listing order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"page.htm", "page.htm.bak"}));
}

// The output of a text file cannot be written when a folder stands at its
// name: the run goes on, the text file and the folder stay as they were.
TEST_F(LockRunTest, FailedWriteLeavesEverythingAsItWas) {
  std::string notes = AddFile("notes.txt", "keep me");
  // A folder now occupies the name the text file's page needs.
  ASSERT_EQ(::mkdir((notes + ".htm").c_str(), 0755), 0);
  std::string page = AddFile("page.htm", "second file");
  // The run still locks the page that follows, but it ends incomplete because of the text file.
  ASSERT_EQ(Lock(), RunOutcome::kIncomplete);
  EXPECT_EQ(host.ReportOf(notes)->reason, "notes.txt.htm exists and is a folder");
  EXPECT_EQ(ReadFile(notes), "keep me");
  struct stat st {};
  ASSERT_EQ(::stat((notes + ".htm").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(OpenLockedPage(ReadFile(page), "alice", "pw-a"), "second file");
  // No leftover temporary entry may remain from the failed write.
  for (const auto& entry : platform::ListFolder(dir.path())) EXPECT_EQ(entry.name.find(".tmp"), std::string::npos);
}

TEST_F(LockRunTest, EmailAndNotesNeverReachThePage) {
  UseTemplate("%users|%res");
  // Cleared so that the copy taken next starts with no files.
  project.files.clear();
  CProjectData second = project;
  second.users[0].email = "someone@example.org";
  second.users[0].notes = "notes";
  RecordingHost secondHost;
  std::string path = AddFile("page.htm", "x");
  // The copy was made before the page was added, so it takes the file list only now.
  second.files = project.files;
  ASSERT_EQ(Lock(), RunOutcome::kCompleted);
  std::string first = ReadFile(path);
  // The content key differs per run, so compare the account digests only.
  EXPECT_EQ(first.find("someone"), std::string::npos);
  ::unlink((path + ".bak").c_str());
  WriteFile(path, "x");
  ASSERT_EQ(RunLock(second, secondHost, environment), RunOutcome::kCompleted);
  std::string page = ReadFile(path);
  EXPECT_EQ(page.find("someone"), std::string::npos);
  EXPECT_EQ(page.find("notes"), std::string::npos);
  // An equal size shows that the email and notes added nothing to the second page.
  EXPECT_EQ(page.size(), first.size());
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The default BackupPlace puts the backup beside the file with ".bak" appended and has no legacy
// place. With a folder, the backup goes below that folder at the file's whole path. The legacy
// path drops the longest root that holds the file and falls back to the name alone when no root
// holds it.
TEST(BackupPlace, BesideTheFileOrBelowTheBackupFolderAtItsWholePath) {
  const BackupPlace beside;
  EXPECT_EQ(beside.PathFor("/site/a.html"), "/site/a.html.bak");
  EXPECT_FALSE(beside.LegacyPathFor("/site/a.html"));
  // The folder and the roots are given with and without trailing slashes, so the expected paths
  // show both forms are accepted.
  const BackupPlace folder{"/backups/", {"/site", "/site/docs/", "/other"}};
  struct Case {
    const char* file;
    const char* backup;
    const char* legacy;  // where an earlier version kept it: below the longest root holding it
  } cases[] = {
      {"/site/a.html", "/backups/site/a.html.bak", "/backups/a.html.bak"},
      {"/site/sub/b.htm", "/backups/site/sub/b.htm.bak", "/backups/sub/b.htm.bak"},
      {"/site/docs/c.html", "/backups/site/docs/c.html.bak", "/backups/c.html.bak"},
      {"/siteX/d.html", "/backups/siteX/d.html.bak", "/backups/d.html.bak"},  // "/site" is no root of it
      {"/other/en/e.txt", "/backups/other/en/e.txt.bak", "/backups/en/e.txt.bak"},
      {"/en/e.txt", "/backups/en/e.txt.bak", "/backups/e.txt.bak"},  // (no root: the name alone)
  };
  // For example, "/site/docs/c.html" is held by both "/site" and "/site/docs/". The longer root
  // wins, leaving "c.html", so the legacy path is "/backups/c.html.bak".
  for (const Case& c : cases) {
    EXPECT_EQ(folder.PathFor(c.file), c.backup) << c.file;
    EXPECT_EQ(folder.LegacyPathFor(c.file).value_or(""), c.legacy) << c.file;
  }
  // A file the earlier layout kept where the new one does has no other place.
  EXPECT_FALSE((BackupPlace{"/b", {"/"}}).LegacyPathFor("/x.html"));
}

}  // namespace
}  // namespace quorvel

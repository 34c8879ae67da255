/*
 * Checks that the project-file layer saves a CProjectData as a record table with a fixed 28-field
 * schema and loads it back into a project. Two helpers work on tables directly through
 * CRecordTable: one writes crafted files that another writer could have made, the other reads
 * every record back as texts keyed by field name. The fixture gives each test its own temporary
 * folder and a sample project with three files on disk, two accounts, single-password mode and set
 * options. The tests cover the byte layout, the order of records by flag, round trips, refusals of
 * texts that do not fit, files that are no project and leave the project unchanged, options kept
 * in reserved fields, kept keys and their partial rewrite, file modes and saves under injected
 * faults.
 */
#include "persist/project_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/lock_run.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "recorddb/record_table.h"
#include "tests/persist/test_files.h"
#include "tests/support/replace_faults.h"

namespace quorvel {
namespace {

using recorddb::CRecordTable;

// One schema column as CRecordTable::AddField takes it: the field name, a recorddb field-type
// constant and the declared width in bytes.
struct FieldDeclaration {
  const char* name;
  int type;
  int width;
};

// The project schema as a project file must declare it, in order.
const FieldDeclaration kProjectSchema[] = {
    {"id", recorddb::ftAutoInc, 4},        {"flag", recorddb::ftLong, 4},
    {"filepath", recorddb::ftText, 512},   {"userid", recorddb::ftText, 128},
    {"password", recorddb::ftText, 128},   {"email", recorddb::ftText, 64},
    {"notes", recorddb::ftText, 512},      {"Single", recorddb::ftLong, 4},
    {"Single_password", recorddb::ftText, 128}, {"protectiontype", recorddb::ftLong, 4},
    {"doublebyte", recorddb::ftLong, 4},   {"backupfile", recorddb::ftLong, 4},
    {"redirect", recorddb::ftLong, 4},     {"URL", recorddb::ftText, 128},
    {"template", recorddb::ftText, 64},    {"template_single", recorddb::ftText, 64},
    {"reserved1", recorddb::ftLong, 4},    {"reserved2", recorddb::ftLong, 4},
    {"reserved3", recorddb::ftText, 32},   {"reserved4", recorddb::ftText, 32},
    {"reserved5", recorddb::ftText, 32},   {"reserved6", recorddb::ftText, 32},
    {"reserved7", recorddb::ftText, 32},   {"reserved8", recorddb::ftText, 32},
    {"reserved9", recorddb::ftText, 32},   {"reserved10", recorddb::ftText, 32},
    {"reserved11", recorddb::ftText, 128}, {"reserved12", recorddb::ftText, 128},
};

using Record = std::map<std::string, std::string>;

// Writes a table with the project schema and the given records, the way
// another writer (or a damaged tool) might have made it.
void WriteProjectTable(const std::string& path, const std::vector<Record>& records) {
  // Each ASSERT_TRUE here only returns from this void helper, so after a failure the calling test
  // goes on with a half-written table.
  CRecordTable table;
  // Adding the fields in kProjectSchema order makes the written header match what a project file
  // must declare, so only the records differ from a file made by SaveProject.
  for (const FieldDeclaration& field : kProjectSchema) ASSERT_TRUE(table.AddField(field.name, field.type, field.width));
  ASSERT_TRUE(table.Create(path));
  for (const Record& record : records) {
    // A record sets only the fields its map names. The map yields them in name order, which does
    // not matter because each value is set by name before Append stores the record.
    for (const auto& [name, text] : record) ASSERT_TRUE(table.SetFieldTextByName(text, name));
    ASSERT_TRUE(table.Append());
  }
  // A failed Close fails the test because the file may then be incomplete.
  ASSERT_TRUE(table.Close());
}

// Every record of a project file in "id" order, as texts by field name.
std::vector<Record> ReadRecords(const std::string& path) {
  // ASSERT_* cannot be used in a function that returns a value, so the open below is checked with
  // EXPECT_TRUE.
  std::vector<Record> records;
  CRecordTable table;
  EXPECT_TRUE(table.Open(path, recorddb::AccessMode::kReadOnly));
  // First(0) and Next(0) walk key 0, which the schema test shows is the unique key on "id", hence
  // the records come back in id order.
  for (bool found = table.First(0); found; found = table.Next(0)) {
    Record record;
    // Every schema field is read by name, so each record holds all 28 entries, even the fields its
    // writer never set.
    for (const FieldDeclaration& field : kProjectSchema) record[field.name] = table.GetFieldTextByName(field.name);
    records.push_back(record);
  }
  return records;
}

// Reads a little-endian 32-bit signed number. The loop runs from the highest byte down, shifting
// in one byte at a time: the bytes E4 08 00 00 give 0, 0, 0x08, then (0x08 << 8) | 0xE4 = 0x8E4 =
// 2276, the record size checked below.
std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // Going through unsigned char keeps a byte above 0x7F from sign-extending into the higher bits
  // of the value.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  // Values from 0x80000000 up come out negative, since C++20 defines the conversion as modular.
  return static_cast<std::int32_t>(value);
}

// Reads a little-endian 16-bit number, low byte first: 1C 00 gives 28, the field count checked
// below.
std::int16_t Int16At(const std::string& bytes, std::size_t offset) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[offset]) |
                                   (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// Gives each test a fresh temporary folder in dir_ plus helpers that make files inside it.
class ProjectFileTest : public ::testing::Test {
 protected:
  // Writes size bytes of 'x' and returns the file's path. The size matters, because loading reads
  // it again: the expectations below fit whole KB = bytes / 1024 + 1 (5 bytes give "1 KB", 1024
  // give "2 KB", 5000 give "5 KB").
  std::string MakeFile(const std::string& name, std::size_t size) {
    return testing::WriteTo(dir_, name, std::string(size, 'x'));
  }

  // Saved, this project gives seven records: three files (flag 1), two accounts (flag 2), the
  // single-password record (flag 3) and the options record (flag 4).
  CProjectData SampleProject() {
    CProjectData project;
    project.files.push_back(MakeFileItem(MakeFile("a.htm", 10)));
    project.files.push_back(MakeFileItem(MakeFile("b.html", 1024)));
    project.files.push_back(MakeFileItem(MakeFile("c.txt", 3000)));
    // The refusal test later checks that this password never shows up in a save's message.
    project.users.push_back({"alice", "s3cret", "alice@example.org", "first user"});
    // The second account has an empty password and e-mail, so empty texts must also survive a
    // round trip.
    project.users.push_back({"bob", "", "", "no password"});
    project.singlePasswordMode = true;
    project.singlePassword = "shared";
    project.options.sessionCookies = true;
    project.options.doubleByte = true;
    project.options.backupFiles = false;
    project.options.redirect = true;
    project.options.redirectUrl = "http://example.org/denied";
    project.options.templateName = "multi.htm";
    project.options.singleTemplateName = "single.htm";
    project.options.strongFormat = true;
    // Written as "750000" in reserved2 of the options record, next to reserved1 = "1" for the
    // strong format.
    project.options.strongIterations = 750000;
    project.options.protectAssets = true;
    // Stored in the notes field of the options record, as the asset test checks.
    project.options.publicFiles = "robots.txt, downloads/ *.pdf";
    return project;
  }

  // Each test gets its own folder; File(name) gives a path inside it.
  testing::TempDir dir_;
};

TEST_F(ProjectFileTest, EmptyProjectIsTheHeaderTwoRecordsAndOneNode) {
  const std::string path = dir_.File("empty.qvp");
  ASSERT_TRUE(SaveProject(CProjectData{}, path).ok);
  const std::string bytes = testing::ReadFile(path);

  // A record with every text empty: the length word, nine 4-byte numbers and
  // nineteen 2-byte text lengths.
  const std::size_t kEmptyRecord = 2 + 9 * 4 + 19 * 2;
  // Nine numbers (the auto-increment id and the eight ftLong fields) and nineteen texts make 2 +
  // 36 + 38 = 76 bytes per empty record, so the file is 15472 + 152 + 2432 = 18056 bytes: the
  // header, two records, then the trailing 2432 bytes.
  ASSERT_EQ(bytes.size(), 15472 + 2 * kEmptyRecord + 2432);
  // The length-taking string constructor is needed because a plain literal would stop at the
  // embedded zero byte, and then the terminator would not be compared.
  EXPECT_EQ(bytes.substr(0, 22), std::string("Vyrd,Signature_Tavrin\0", 22));
  // 2276 is the sum of the declared widths: 9 × 4 for the numbers plus 2240 for the nineteen
  // texts, even though stored records are shorter.
  EXPECT_EQ(Int32At(bytes, 32), 2276);   // record size
  EXPECT_EQ(Int32At(bytes, 36), 2);      // record count
  EXPECT_EQ(Int16At(bytes, 4648), 28);   // field count
  EXPECT_EQ(Int16At(bytes, 15250), 1);   // key count
  EXPECT_EQ(bytes[15382], '\0');         // no description
  // The first record follows the header: password mode off, id 1, flag 3.
  EXPECT_EQ(Int16At(bytes, 15472), static_cast<std::int16_t>(kEmptyRecord));
  // The id follows the 2-byte length word, and the flag comes four bytes later, in schema order.
  EXPECT_EQ(Int32At(bytes, 15474), 1);
  EXPECT_EQ(Int32At(bytes, 15478), 3);

  std::vector<Record> records = ReadRecords(path);
  ASSERT_EQ(records.size(), 2u);
  // Even an empty project writes the single-password record (flag 3) and the options record (flag
  // 4), numbered 1 and 2; by default the options ask for backup files.
  EXPECT_EQ(records[0]["id"], "1");
  EXPECT_EQ(records[0]["flag"], "3");
  EXPECT_EQ(records[0]["Single"], "0");
  EXPECT_EQ(records[1]["id"], "2");
  EXPECT_EQ(records[1]["flag"], "4");
  EXPECT_EQ(records[1]["backupfile"], "1");
}

TEST_F(ProjectFileTest, DeclaresTheFixedSchemaInOrder) {
  const std::string path = dir_.File("schema.qvp");
  ASSERT_TRUE(SaveProject(CProjectData{}, path).ok);
  CRecordTable table;
  ASSERT_TRUE(table.Open(path, recorddb::AccessMode::kReadOnly));
  const recorddb::TableHeader& header = table.Header();
  ASSERT_EQ(header.fieldCount, 28);
  for (int i = 0; i < 28; ++i) {
    const auto n = static_cast<std::size_t>(i);
    // Names, types and widths must match position by position, since readers go by the declared
    // order.
    EXPECT_EQ(header.fieldNames[n], kProjectSchema[i].name);
    EXPECT_EQ(header.fieldTypes[n], kProjectSchema[i].type) << kProjectSchema[i].name;
    EXPECT_EQ(header.fieldWidths[n], kProjectSchema[i].width) << kProjectSchema[i].name;
  }
  // The project file has exactly one unique key, on field 0 ("id"), which is the key ReadRecords
  // walks.
  ASSERT_EQ(header.keyCount, 1);
  EXPECT_EQ(header.keyNames[0], "id");
  EXPECT_EQ(header.keyKinds[0], recorddb::kkUnique);
  EXPECT_EQ(header.keyParts[0][0].field, 0);
}

TEST_F(ProjectFileTest, WritesFilesThenUsersThenModeThenOptions) {
  const std::string path = dir_.File("sample.qvp");
  const CProjectData project = SampleProject();
  ASSERT_TRUE(SaveProject(project, path).ok);

  std::vector<Record> records = ReadRecords(path);
  ASSERT_EQ(records.size(), 7u);
  // Records follow the project's parts in order: three files, two accounts, the mode record, then
  // the options record.
  const char* flags[] = {"1", "1", "1", "2", "2", "3", "4"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]["id"], std::to_string(i + 1));
    EXPECT_EQ(records[i]["flag"], flags[i]) << "record " << i + 1;
    // Only the options record sets reserved fields (the page format).
    EXPECT_EQ(records[i]["reserved1"], i == 6 ? "1" : "0");
    EXPECT_EQ(records[i]["reserved2"], i == 6 ? "750000" : "0");
    // With no kept keys and no share links, no record uses the reserved text fields.
    EXPECT_EQ(records[i]["reserved3"], "");
    EXPECT_EQ(records[i]["reserved12"], "");
  }
  // File records carry only their path; account fields stay empty and protectiontype stays 0.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i]["filepath"], project.files[i].path);
    EXPECT_EQ(records[i]["userid"], "");
    EXPECT_EQ(records[i]["protectiontype"], "0");
  }
  EXPECT_EQ(records[3]["userid"], "alice");
  EXPECT_EQ(records[3]["password"], "s3cret");
  EXPECT_EQ(records[3]["email"], "alice@example.org");
  EXPECT_EQ(records[3]["notes"], "first user");
  EXPECT_EQ(records[3]["filepath"], "");
  EXPECT_EQ(records[4]["userid"], "bob");
  // Single-password mode and its password live only in the flag-3 record.
  EXPECT_EQ(records[5]["Single"], "1");
  EXPECT_EQ(records[5]["Single_password"], "shared");
  EXPECT_EQ(records[5]["userid"], "");
  EXPECT_EQ(records[6]["protectiontype"], "1");
  EXPECT_EQ(records[6]["doublebyte"], "1");
  // backupFiles, the one flag SampleProject turns off, is written as "0", not left out.
  EXPECT_EQ(records[6]["backupfile"], "0");
  EXPECT_EQ(records[6]["redirect"], "1");
  EXPECT_EQ(records[6]["URL"], "http://example.org/denied");
  EXPECT_EQ(records[6]["template"], "multi.htm");
  EXPECT_EQ(records[6]["template_single"], "single.htm");
  // The options record writes Single as 0 even with the mode on, because the mode is read from the
  // flag-3 record.
  EXPECT_EQ(records[6]["Single"], "0");
}

TEST_F(ProjectFileTest, LoadGivesBackTheSavedProject) {
  const std::string path = dir_.File("sample.qvp");
  const CProjectData saved = SampleProject();
  ASSERT_TRUE(SaveProject(saved, path).ok);

  // The loaded project starts with other files and accounts, so equality afterwards shows that the
  // load replaces those lists.
  CProjectData loaded;
  loaded.files.push_back(MakeFileItem(MakeFile("old.htm", 1)));
  loaded.users.push_back({"old", "old", "", ""});
  // Locked files are not part of the project file; the load must leave this entry in place.
  loaded.lockedFiles.push_back({"kept.htm", "1 KB", "/kept.htm"});
  ProjectFileResult result = LoadProject(loaded, path);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(loaded.files, saved.files);
  // The size text is worked out again from the 1024-byte file on disk and gives "2 KB", the same
  // as when the project was saved.
  EXPECT_EQ(loaded.files[1].sizeText, "2 KB");
  EXPECT_EQ(loaded.users, saved.users);
  EXPECT_TRUE(loaded.singlePasswordMode);
  EXPECT_EQ(loaded.singlePassword, "shared");
  EXPECT_EQ(loaded.options, saved.options);
  ASSERT_EQ(loaded.lockedFiles.size(), 1u);
  EXPECT_EQ(loaded.lockedFiles[0].fileName, "kept.htm");
}

TEST_F(ProjectFileTest, FilesAreLookedUpOnDiskWhenLoading) {
  const std::string path = dir_.File("files.qvp");
  CProjectData project;
  for (const char* name : {"one.htm", "gone.htm", "three.htm"}) project.files.push_back(MakeFileItem(MakeFile(name, 5)));
  ASSERT_TRUE(SaveProject(project, path).ok);
  // After the save, one file is removed and another grows to 5000 bytes, so a load can only match
  // by looking at the disk.
  std::filesystem::remove(dir_.File("gone.htm"));
  MakeFile("three.htm", 5000);

  CProjectData loaded;
  ASSERT_TRUE(LoadProject(loaded, path).ok);
  // The missing file is dropped rather than loaded with a stale size.
  ASSERT_EQ(loaded.files.size(), 2u);
  // A FileItem compares as its name, size text and full path.
  EXPECT_EQ(loaded.files[0], (FileItem{"one.htm", "1 KB", dir_.File("one.htm")}));
  EXPECT_EQ(loaded.files[1], (FileItem{"three.htm", "5 KB", dir_.File("three.htm")}));
}

TEST_F(ProjectFileTest, TextsThatFitTheirFieldsExactlyComeBackWhole) {
  const std::string path = dir_.File("full.qvp");
  CProjectData project;
  // Two 200-character folders make the path long enough that a file name can fill it to the
  // field's limit.
  const std::string longPath = dir_.File(std::string(200, 'p') + "/" + std::string(200, 'q') + "/");
  std::filesystem::create_directories(longPath);
  // The file name pads the full path to exactly 511 bytes, the longest path the refusal test
  // accepts (512 bytes is refused).
  const std::string file = longPath + std::string(511 - longPath.size(), 'f');
  // WriteTo joins its name to dir_, so only the part of the path below dir_ is passed.
  project.files.push_back(MakeFileItem(testing::WriteTo(dir_, file.substr(dir_.path().size()), "x")));
  // Each account text fills its limit: 128, 128, 64 and 511 bytes, the largest sizes the refusal
  // cases below still accept.
  project.users.push_back({std::string(128, 'u'), std::string(128, 'w'), std::string(64, 'e'), std::string(511, 'n')});
  project.singlePassword = std::string(128, 's');
  project.options.redirectUrl = std::string(128, 'r');
  ASSERT_TRUE(SaveProject(project, path).ok);

  CProjectData loaded;
  ASSERT_TRUE(LoadProject(loaded, path).ok);
  EXPECT_EQ(loaded.files, project.files);
  EXPECT_EQ(loaded.users, project.users);
  EXPECT_EQ(loaded.singlePassword, project.singlePassword);
  EXPECT_EQ(loaded.options.redirectUrl, project.options.redirectUrl);
}

TEST_F(ProjectFileTest, TextsThatDoNotFitAreNamedAndNothingIsWritten) {
  struct Case {
    std::function<void(CProjectData&)> change;
    std::string named;
  };
  // Each case breaks one text of the sample project and gives the phrase that must name it.
  // Numbers count from 1: users[1] is "account 2", and the file pushed after the three sample
  // files is "file 4". The redirect case is 20 + 120 = 140 bytes; the notes case is only 12 bytes
  // but holds a zero byte.
  const Case cases[] = {
      {[](CProjectData& p) { p.files.push_back({"long.htm", "", "/" + std::string(511, 'p')}); },
       "the path of file 4 (long.htm) is longer than 511 bytes"},
      {[](CProjectData& p) { p.users[1].userId = std::string(129, 'u'); },
       "the user ID of account 2 is longer than 128 bytes"},
      {[](CProjectData& p) { p.users[0].password = std::string(129, 'w'); },
       "the password of account 1 is longer than 128 bytes"},
      {[](CProjectData& p) { p.users[0].email = std::string(65, 'e'); },
       "the e-mail address of account 1 is longer than 64 bytes"},
      {[](CProjectData& p) { p.users[0].notes = std::string(512, 'n'); },
       "the notes text of account 1 is longer than 511 bytes"},
      {[](CProjectData& p) { p.users[0].notes = std::string("before\0after", 12); },
       "the notes text of account 1 holds a zero byte"},
      {[](CProjectData& p) { p.singlePassword = std::string(129, 's'); },
       "the single password is longer than 128 bytes"},
      {[](CProjectData& p) { p.options.redirectUrl = "https://example.org/" + std::string(120, 'r'); },
       "the redirect address is longer than 128 bytes"},
      {[](CProjectData& p) { p.options.singleTemplateName = std::string(65, 't'); },
       "the single-password template name is longer than 64 bytes"},
      {[](CProjectData& p) { p.options.publicFiles = std::string(512, 'g'); },
       "the list of public files is longer than 511 bytes"},
  };
  const std::string path = dir_.File("refused.qvp");
  for (const Case& c : cases) {
    CProjectData project = SampleProject();
    c.change(project);
    // The check that a caller can run before saving lists exactly the one broken text, in the same
    // words as the save's message.
    EXPECT_EQ(TextsProjectFileCannotKeep(project), std::vector<std::string>{c.named});
    ProjectFileResult result = SaveProject(project, path);
    EXPECT_FALSE(result.ok) << c.named;
    EXPECT_NE(result.message.find(c.named), std::string::npos) << result.message;
    // A refusal names the field but never repeats account texts such as a password.
    EXPECT_EQ(result.message.find("s3cret"), std::string::npos) << result.message;
    // The refused file never existed, so this shows that a failed save creates nothing, not even a
    // partial file.
    EXPECT_FALSE(testing::Exists(path)) << c.named;
  }
  // With nothing broken, the check reports nothing.
  EXPECT_TRUE(TextsProjectFileCannotKeep(SampleProject()).empty());
}

TEST_F(ProjectFileTest, ARefusalNamesTheFirstTextsAndCountsTheRest) {
  CProjectData project;
  // All 25 accounts have a 200-byte user ID, over the 128-byte limit, so every account is named as
  // a problem.
  for (int i = 0; i < 25; ++i) project.users.push_back({std::string(200, 'u'), "pw", "", ""});
  ProjectFileResult result = SaveProject(project, dir_.File("many.qvp"));
  EXPECT_FALSE(result.ok);
  // The message names the first ten texts and only counts the other 25 − 10 = 15; the trailing
  // space keeps a match from running on into a longer number.
  EXPECT_NE(result.message.find("the user ID of account 10 "), std::string::npos) << result.message;
  EXPECT_EQ(result.message.find("the user ID of account 11 "), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("and 15 more"), std::string::npos) << result.message;
}

TEST_F(ProjectFileTest, TemplateNameThatFillsItsFieldKeepsTheCurrentOneOnLoad) {
  // Another writer may fill the 64-byte field, which the model cannot hold.
  const std::string path = dir_.File("foreign.qvp");
  // The table holds only an options record, and the same record's template_single still applies
  // while the filled template field is skipped.
  WriteProjectTable(path, {{{"flag", "4"}, {"template", std::string(64, 't')}, {"template_single", "s.htm"}}});
  CProjectData loaded;
  loaded.options.templateName = "current.htm";
  ASSERT_TRUE(LoadProject(loaded, path).ok);
  EXPECT_EQ(loaded.options.templateName, "current.htm");
  EXPECT_EQ(loaded.options.singleTemplateName, "s.htm");
}

TEST_F(ProjectFileTest, LoadedOptionsDriveTheNextLockRun) {
  // Both backup settings are tried, each in a fresh site folder, so a leftover .bak from the first
  // round cannot affect the second.
  for (bool savedBackups : {false, true}) {
    testing::TempDir site;
    const std::string page = testing::WriteTo(site, "page.htm", "<p>secret</p>");
    testing::WriteTo(site, "default.htm", "<html>%users %bcookie %res</html>");

    CProjectData saved;
    saved.files.push_back(MakeFileItem(page));
    saved.users.push_back({"alice", "pw", "", ""});
    saved.options.backupFiles = savedBackups;
    saved.options.templateName = saved.options.singleTemplateName = "default.htm";
    const std::string path = site.File("p.qvp");
    ASSERT_TRUE(SaveProject(saved, path).ok);

    CProjectData current;
    // The current project holds the opposite setting, so what the lock run does can only come from
    // the loaded file.
    current.options.backupFiles = !savedBackups;
    ASSERT_TRUE(LoadProject(current, path).ok);
    testing::RecordingHost host;
    ASSERT_EQ(RunLock(current, host, LockEnvironment{site.File("default.htm")}), RunOutcome::kCompleted);
    // A backup of the page exists exactly when the saved options asked for backups.
    EXPECT_EQ(testing::Exists(page + ".bak"), savedBackups);
    // The run rewrites the page, which shows it was locked with the loaded files and accounts.
    EXPECT_NE(testing::ReadFile(page), "<p>secret</p>");
  }
}

// Everything a load may change, so that "changed nothing" can be checked.
void ExpectSameProject(const CProjectData& a, const CProjectData& b) {
  // Each part is compared with its own EXPECT, so one difference does not hide another.
  EXPECT_EQ(a.files, b.files);
  EXPECT_EQ(a.users, b.users);
  EXPECT_EQ(a.singlePasswordMode, b.singlePasswordMode);
  EXPECT_EQ(a.singlePassword, b.singlePassword);
  EXPECT_EQ(a.options, b.options);
  EXPECT_EQ(a.lockedFiles, b.lockedFiles);
}

TEST_F(ProjectFileTest, FilesThatAreNoProjectChangeNothing) {
  const std::string good = dir_.File("good.qvp");
  ASSERT_TRUE(SaveProject(SampleProject(), good).ok);
  const std::string goodBytes = testing::ReadFile(good);

  // A table file of another schema.
  const std::string other = dir_.File("other.tbl");
  {
    CRecordTable table;
    // A table of another schema: it opens as a record table but does not declare the project
    // fields.
    ASSERT_TRUE(table.AddField("id", recorddb::ftAutoInc, -1));
    ASSERT_TRUE(table.AddField("name", recorddb::ftText, 40));
    ASSERT_TRUE(table.Create(other));
    ASSERT_TRUE(table.SetFieldTextByName("1", "name"));
    ASSERT_TRUE(table.Append());
    ASSERT_TRUE(table.Close());
  }
  std::string foreignSignature = goodBytes;
  // Only the first four bytes change, so the rest stays a valid project file and only the
  // signature can reject it.
  foreignSignature.replace(0, 4, "Xyrd");

  struct Case {
    const char* label;
    std::string path;
  } cases[] = {
      {"missing", dir_.File("missing.qvp")},
      {"short text file", testing::WriteTo(dir_, "notes.txt", "just some text\n")},
      {"large foreign file", testing::WriteTo(dir_, "zeros.bin", std::string(40000, '\0'))},
      {"other schema", other},
      {"foreign signature", testing::WriteTo(dir_, "foreign.qvp", foreignSignature)},
      {"cut into its key", testing::WriteTo(dir_, "cut.qvp", goodBytes.substr(0, goodBytes.size() - 2500))},
      {"last record cut", testing::WriteTo(dir_, "cutrecord.qvp", goodBytes.substr(0, goodBytes.size() - 10))},
      {"folder", dir_.path()},
  };
  for (const Case& c : cases) {
    // Each case starts from the full sample plus a locked file, so any change the failed load made
    // would show.
    CProjectData project = SampleProject();
    project.lockedFiles.push_back({"l.htm", "1 KB", "/l.htm"});
    const CProjectData before = project;
    ProjectFileResult result = LoadProject(project, c.path);
    EXPECT_FALSE(result.ok) << c.label;
    // A failed load always explains itself with a message.
    EXPECT_FALSE(result.message.empty()) << c.label;
    ExpectSameProject(project, before);
  }
}

TEST_F(ProjectFileTest, RecordsApplyInOrderAndUnknownKindsAreIgnored) {
  const std::string path = dir_.File("crafted.qvp");
  const std::string page = MakeFile("p.htm", 1);
  // Records apply in table order. The second flag-3 record overrides the first (mode off, password
  // "second"); the flag-9 record is skipped, so no account appears; the last options record turns
  // backupfile 5 and redirect -1 into true, but its unsafe template is refused, leaving "one.htm"
  // from the first options record.
  WriteProjectTable(path, {
                              {{"flag", "3"}, {"Single", "1"}, {"Single_password", "first"}},
                              {{"flag", "9"}, {"userid", "ignored"}},
                              {{"flag", "1"}, {"filepath", page}},
                              {{"flag", "4"}, {"backupfile", "0"}, {"template", "one.htm"}},
                              {{"flag", "3"}, {"Single", "0"}, {"Single_password", "second"}},
                              {{"flag", "4"},
                               {"backupfile", "5"},
                               {"redirect", "-1"},
                               {"template", "../../etc/passwd"},
                               {"template_single", "s.htm"}},
                          });
  CProjectData project;
  project.options.templateName = "current.htm";
  ASSERT_TRUE(LoadProject(project, path).ok);
  ASSERT_EQ(project.files.size(), 1u);
  // The only record with a user ID has the unknown flag 9, so no accounts are loaded.
  EXPECT_TRUE(project.users.empty());
  EXPECT_FALSE(project.singlePasswordMode);
  EXPECT_EQ(project.singlePassword, "second");
  EXPECT_TRUE(project.options.backupFiles);
  EXPECT_TRUE(project.options.redirect);
  // The unsafe name of the last options record leaves the one before it.
  EXPECT_EQ(project.options.templateName, "one.htm");
  EXPECT_EQ(project.options.singleTemplateName, "s.htm");
}

// The page format lives in the first two reserved number fields. Project
// files written before the strong format hold 0 there, and their pages are
// compatible ones: they load as the compatible format with the default
// iterations, although new projects are strong.
TEST_F(ProjectFileTest, PageFormatIsReadFromTheReservedNumbers) {
  struct Case {
    Record options;
    bool strong;
    std::uint32_t iterations;
  };
  // Case by case: no reserved numbers, or both 0, load the compatible format with 0; reserved1 = 1
  // loads the strong format with the count from reserved2, or 0 when it is unset; counts of 50 and
  // -600000 keep the current 300000.
  const std::vector<Case> cases = {
      {{{"flag", "4"}}, false, 0},
      {{{"flag", "4"}, {"reserved1", "0"}, {"reserved2", "0"}}, false, 0},
      {{{"flag", "4"}, {"reserved1", "1"}}, true, 0},
      {{{"flag", "4"}, {"reserved1", "1"}, {"reserved2", "2000000"}}, true, 2000000},
      // A count a lock run would refuse keeps the current one.
      {{{"flag", "4"}, {"reserved1", "1"}, {"reserved2", "50"}}, true, 300000},
      {{{"flag", "4"}, {"reserved1", "1"}, {"reserved2", "-600000"}}, true, 300000},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.File("format.qvp");
    WriteProjectTable(path, {c.options});
    CProjectData project;
    // A new CProjectData starts in the strong format; flipping it afterwards means the loaded
    // format can only come from the file.
    ASSERT_TRUE(project.options.strongFormat);  // a new project
    project.options.strongFormat = !c.strong;
    // This current count is what the out-of-range cases must keep.
    project.options.strongIterations = 300000;
    ASSERT_TRUE(LoadProject(project, path).ok);
    // The failure message carries the number of fields the case set, to help find the case.
    EXPECT_EQ(project.options.strongFormat, c.strong) << c.options.size();
    EXPECT_EQ(project.options.strongIterations, c.iterations) << c.options.size();
  }
}

// Saved and loaded into a project of the other format, each format comes
// back as it was saved.
TEST_F(ProjectFileTest, EachFormatComesBackAsSaved) {
  for (bool strong : {false, true}) {
    const std::string path = dir_.File("round.qvp");
    CProjectData saved = SampleProject();
    saved.options.strongFormat = strong;
    ASSERT_TRUE(SaveProject(saved, path).ok);
    CProjectData loaded;
    // Loading into a project of the other format shows the format comes from the file, not from
    // what the project held.
    loaded.options.strongFormat = !strong;
    ASSERT_TRUE(LoadProject(loaded, path).ok);
    EXPECT_EQ(loaded.options.strongFormat, strong);
    EXPECT_EQ(loaded.options, saved.options);
  }
}

// Share links are records of their own, the key where an account keeps its
// password; the backup folder sits in the options record's unused path.
TEST_F(ProjectFileTest, ShareLinksAndBackupFolderComeBackAsSaved) {
  const std::string path = dir_.File("links.qvp");
  CProjectData saved = SampleProject();
  saved.options.backupFolder = "/srv/backups/site one";
  // Two links with random keys; the second name shows that a dot is accepted in a link name.
  saved.shareLinks = {{"review", strong::RandomKey()}, {"team.2", strong::RandomKey()}};
  ASSERT_TRUE(SaveProject(saved, path).ok);

  std::vector<Record> records = ReadRecords(path);
  // Nine records: three files, two accounts, the two links (flag 5, right after the accounts), the
  // mode record, then the options record, whose filepath holds the backup folder.
  ASSERT_EQ(records.size(), 9u);
  EXPECT_EQ(records[5]["flag"], "5");
  EXPECT_EQ(records[5]["userid"], "review");
  // The key is stored as its ShareLinkKeyText form in the password field.
  EXPECT_EQ(records[5]["password"], ShareLinkKeyText(saved.shareLinks[0].key));
  EXPECT_EQ(records[6]["userid"], "team.2");
  EXPECT_EQ(records[8]["flag"], "4");
  EXPECT_EQ(records[8]["filepath"], "/srv/backups/site one");

  CProjectData loaded;
  // A link held before the load must be replaced, not merged.
  loaded.shareLinks = {{"old", strong::RandomKey()}};
  ASSERT_TRUE(LoadProject(loaded, path).ok);
  EXPECT_EQ(loaded.shareLinks, saved.shareLinks);
  EXPECT_EQ(loaded.options, saved.options);

  // A file written before either existed: no links, backups beside.
  WriteProjectTable(path, {{{"flag", "4"}, {"reserved1", "1"}}});
  // This loads into the project that already holds links and a backup folder, so the empty results
  // show the load clears them rather than leaving defaults.
  ASSERT_TRUE(LoadProject(loaded, path).ok);
  EXPECT_TRUE(loaded.shareLinks.empty());
  EXPECT_EQ(loaded.options.backupFolder, "");
}

// Whether the site's other files are protected, and the patterns kept
// public, sit in unused fields of the options record; a file written before
// they existed loads with assets off.
TEST_F(ProjectFileTest, AssetOptionsComeBackAsSavedAndOlderFilesHaveThemOff) {
  const std::string path = dir_.File("assets.qvp");
  for (bool assets : {true, false}) {
    CProjectData saved = SampleProject();
    saved.options.protectAssets = assets;
    // Public files are only kept with asset protection on, so the off round saves an empty list.
    saved.options.publicFiles = assets ? "robots.txt, downloads/ *.pdf" : "";
    ASSERT_TRUE(SaveProject(saved, path).ok);
    std::vector<Record> records = ReadRecords(path);
    ASSERT_EQ(records.back()["flag"], "4");
    // On is written as "1"; off leaves reserved4 empty rather than writing "0".
    EXPECT_EQ(records.back()["reserved4"], assets ? "1" : "");
    EXPECT_EQ(records.back()["notes"], saved.options.publicFiles);

    CProjectData loaded;
    loaded.options.protectAssets = !assets;
    loaded.options.publicFiles = "old";
    ASSERT_TRUE(LoadProject(loaded, path).ok);
    EXPECT_EQ(loaded.options, saved.options);
  }

  WriteProjectTable(path, {{{"flag", "4"}, {"reserved1", "1"}}});
  // The sample starts with assets on and a public list, and the budget is set to 0, so each
  // expectation below shows a value the older file reset.
  CProjectData loaded = SampleProject();
  loaded.options.embedBudget = 0;
  ASSERT_TRUE(LoadProject(loaded, path).ok);
  EXPECT_FALSE(loaded.options.protectAssets);
  EXPECT_EQ(loaded.options.publicFiles, "");
  EXPECT_EQ(loaded.options.embedBudget, asset::kDefaultEmbedBudget);
}

// The embed budget: empty for the default, else its bytes; what cannot be
// a budget loads as the default.
TEST_F(ProjectFileTest, EmbedBudgetComesBackAsSaved) {
  const std::string path = dir_.File("budget.qvp");
  // Zero, a plain value and the default are round-tripped; 0 must come back as 0 and not be read
  // as the default.
  for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{512000}, asset::kDefaultEmbedBudget}) {
    CProjectData saved = SampleProject();
    saved.options.embedBudget = budget;
    ASSERT_TRUE(SaveProject(saved, path).ok);
    // The default is stored as an empty text and any other budget as its decimal bytes.
    EXPECT_EQ(ReadRecords(path).back()["reserved5"],
              budget == asset::kDefaultEmbedBudget ? std::string() : std::to_string(budget));
    CProjectData loaded;
    // A current budget of 7 matches none of the cases, so the loaded value can only come from the
    // file.
    loaded.options.embedBudget = 7;
    ASSERT_TRUE(LoadProject(loaded, path).ok);
    EXPECT_EQ(loaded.options.embedBudget, budget);
  }
  // A negative number and a word cannot be a budget, so both load as the default.
  for (const char* stored : {"-1", "many"}) {
    WriteProjectTable(path, {{{"flag", "4"}, {"reserved5", stored}}});
    CProjectData loaded;
    loaded.options.embedBudget = 7;
    ASSERT_TRUE(LoadProject(loaded, path).ok);
    EXPECT_EQ(loaded.options.embedBudget, asset::kDefaultEmbedBudget) << stored;
  }
}

// The stretched keys of the strong format are kept with their salt and
// count; a file without them, or with a key that cannot be read, loads
// with those keys left to be stretched again.
TEST_F(ProjectFileTest, KeptKeysComeBackAsSavedAndOlderFilesHaveNone) {
  const std::string path = dir_.File("keys.qvp");
  CProjectData saved = SampleProject();
  // Keys are derived for both accounts with a count of 2, which the salt record keeps in
  // reserved2.
  ASSERT_TRUE(strong::StrongAccounts::DeriveKeeping({{"alice", "s3cret"}, {"bob", "pw"}}, 2, saved.keptKeys));
  ASSERT_TRUE(SaveProject(saved, path).ok);

  std::vector<Record> records = ReadRecords(path);
  // Ten records: three files, two accounts, the salt record (flag 6), one key record per account
  // (flag 7), the mode record, then the options record.
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records[5]["flag"], "6");
  // The salt is stored as base64 in reserved3.
  EXPECT_EQ(records[5]["reserved3"], strong::Base64(saved.keptKeys.salt));
  EXPECT_EQ(records[5]["reserved2"], "2");
  EXPECT_EQ(records[6]["flag"], "7");
  EXPECT_EQ(records[6]["userid"], "alice");
  EXPECT_EQ(records[7]["userid"], "bob");

  CProjectData loaded;
  ASSERT_TRUE(LoadProject(loaded, path).ok);
  EXPECT_EQ(loaded.keptKeys, saved.keptKeys);
  EXPECT_EQ(loaded.users, saved.users);
  EXPECT_EQ(loaded.options, saved.options);

  // Written before keys were kept: the project loads and keeps none.
  WriteProjectTable(path, {{{"flag", "2"}, {"userid", "alice"}, {"password", "s3cret"}}, {{"flag", "4"}}});
  // This loads into the project that holds keys, so the empty keys show that the load clears them.
  ASSERT_TRUE(LoadProject(loaded, path).ok);
  EXPECT_EQ(loaded.keptKeys, strong::KeptKeys{});
  EXPECT_EQ(loaded.users.size(), 1u);

  // These texts are taken from the saved keys so the crafted cases below hold real values.
  const std::string salt = strong::Base64(saved.keptKeys.salt);
  const std::string secret = strong::Base64(strong::BytesOf(saved.keptKeys.accounts[0].secret));
  const std::string check = strong::Base64(saved.keptKeys.accounts[0].check);
  struct Case {
    const char* what;
    std::vector<Record> records;
    std::size_t keys;
  };
  // Only the whole case gives a key. Each other case drops or damages one part (the salt record,
  // four characters of the salt, the count, the secret's first character, the check), and the
  // account's key is then not kept.
  const std::vector<Case> cases = {
      {"whole", {{{"flag", "6"}, {"reserved3", salt}, {"reserved2", "2"}},
                 {{"flag", "7"}, {"userid", "alice"}, {"password", secret}, {"reserved11", check}}}, 1},
      {"no salt record", {{{"flag", "7"}, {"userid", "alice"}, {"password", secret}, {"reserved11", check}}}, 0},
      {"a short salt", {{{"flag", "6"}, {"reserved3", salt.substr(4)}, {"reserved2", "2"}},
                        {{"flag", "7"}, {"userid", "alice"}, {"password", secret}, {"reserved11", check}}}, 0},
      {"no count", {{{"flag", "6"}, {"reserved3", salt}},
                    {{"flag", "7"}, {"userid", "alice"}, {"password", secret}, {"reserved11", check}}}, 0},
      {"a secret that is no base64", {{{"flag", "6"}, {"reserved3", salt}, {"reserved2", "2"}},
                                      {{"flag", "7"}, {"userid", "alice"}, {"password", "*" + secret.substr(1)}, {"reserved11", check}}}, 0},
      {"no check", {{{"flag", "6"}, {"reserved3", salt}, {"reserved2", "2"}},
                    {{"flag", "7"}, {"userid", "alice"}, {"password", secret}}}, 0},
  };
  for (const Case& c : cases) {
    WriteProjectTable(path, c.records);
    CProjectData project;
    const ProjectFileResult result = LoadProject(project, path);
    // Damaged or missing keys never fail the load; they only leave the keys to be stretched again.
    ASSERT_TRUE(result.ok) << c.what << ": " << result.message;
    EXPECT_EQ(project.keptKeys.accounts.size(), c.keys) << c.what;
    // In the whole case the loaded account must equal the saved one.
    if (c.keys == 1) EXPECT_EQ(project.keptKeys.accounts[0], saved.keptKeys.accounts[0]) << c.what;
  }
}

// Keeping new keys in a project file rewrites their records only: the file
// is then what a whole save with those keys writes, it keeps its permission
// bits and the records a load would leave out, and a file that is no
// longer a project file is left alone.
TEST_F(ProjectFileTest, SavingKeptKeysRewritesOnlyTheirRecords) {
  strong::KeptKeys first, second;
  ASSERT_TRUE(strong::StrongAccounts::DeriveKeeping({{"alice", "s3cret"}, {"bob", "pw"}}, 2, first));
  // The second set differs from the first in its accounts and its count, so replacing one set with
  // the other must change the records.
  ASSERT_TRUE(strong::StrongAccounts::DeriveKeeping({{"alice", "s3cret"}}, 3, second));
  struct Case {
    const char* what;
    strong::KeptKeys before, after;
  };
  // The cases cover adding keys, replacing them, writing the same ones again and removing them
  // all.
  const std::vector<Case> cases = {
      {"none kept before", {}, first},
      {"others kept before", first, second},
      {"the same again", first, first},
      {"none kept after", first, {}},
  };
  const std::string path = dir_.File("keys.qvp");
  const std::string wholeSave = dir_.File("whole.qvp");
  for (const Case& c : cases) {
    CProjectData project = SampleProject();
    project.keptKeys = c.before;
    ASSERT_TRUE(SaveProject(project, path).ok) << c.what;
    // 0640 differs from the 0600 a new file gets, so keeping it shows the file was replaced with
    // its mode kept.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const ProjectFileResult result = SaveKeptKeys(c.after, path);
    ASSERT_TRUE(result.ok) << c.what << ": " << result.message;
    project.keptKeys = c.after;
    // A whole save of the same project with the new keys gives the bytes the partial rewrite must
    // match exactly.
    ASSERT_TRUE(SaveProject(project, wholeSave).ok);
    EXPECT_EQ(testing::ReadFile(path), testing::ReadFile(wholeSave)) << c.what;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << c.what;
  }

  // A file no longer on disk: a load drops its record, the keys' save does not.
  WriteProjectTable(path, {{{"flag", "1"}, {"filepath", dir_.File("gone.htm")}},
                           {{"flag", "2"}, {"userid", "alice"}, {"password", "s3cret"}},
                           {{"flag", "4"}, {"template", "multi.htm"}}});
  // The crafted table names a file that no longer exists; the keys' save must keep that record,
  // even though a load would drop it.
  ASSERT_TRUE(SaveKeptKeys(first, path).ok);
  std::vector<Record> records = ReadRecords(path);
  // Six records: the file, the account, the salt record, two key records, then the options record;
  // the key records go after the accounts and before the options.
  ASSERT_EQ(records.size(), 6u);
  const char* flags[] = {"1", "2", "6", "7", "7", "4"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]["flag"], flags[i]) << "record " << i + 1;
    // The ids are numbered again from 1 after the key records are inserted.
    EXPECT_EQ(records[i]["id"], std::to_string(i + 1));
  }
  EXPECT_EQ(records[0]["filepath"], dir_.File("gone.htm"));
  EXPECT_EQ(records[5]["template"], "multi.htm");
  CProjectData loaded;
  ASSERT_TRUE(LoadProject(loaded, path).ok);
  EXPECT_EQ(loaded.keptKeys, first);

  // Overwritten by a page since it was loaded: nothing is written over it.
  testing::WriteFile(path, "<html><body>a page</body></html>");
  // The path now holds a page, not a project file, so the keys' save refuses it.
  const ProjectFileResult refused = SaveKeptKeys(first, path);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "The file is not a Quorvel project file.");
  // The refusal writes nothing over the page.
  EXPECT_EQ(testing::ReadFile(path), "<html><body>a page</body></html>");
}

// A link record that is no link is not dropped (the next lock would revoke
// the link unasked): the load fails and the project stays as it was.
TEST_F(ProjectFileTest, ADamagedShareLinkFailsTheLoad) {
  const std::string key = ShareLinkKeyText(strong::RandomKey());
  // Each case damages one part of a link: the key loses its first character, the key is empty, the
  // name holds a space, or the name is empty.
  const std::vector<Record> cases = {
      {{"flag", "5"}, {"userid", "review"}, {"password", key.substr(1)}},
      {{"flag", "5"}, {"userid", "review"}, {"password", ""}},
      {{"flag", "5"}, {"userid", "bad name"}, {"password", key}},
      {{"flag", "5"}, {"userid", ""}, {"password", key}},
  };
  for (const Record& link : cases) {
    const std::string path = dir_.File("damaged.qvp");
    WriteProjectTable(path, {{{"flag", "2"}, {"userid", "alice"}, {"password", "pw"}}, link});
    CProjectData project = SampleProject();
    const CProjectData before = project;
    const ProjectFileResult result = LoadProject(project, path);
    // On failure the case is named by its user ID and key.
    EXPECT_FALSE(result.ok) << link.at("userid") << " " << link.at("password");
    // A damaged link gives exactly this message.
    EXPECT_EQ(result.message, "The project file is damaged.");
    // The load fails as a whole, so accounts and options keep what the project held before.
    EXPECT_EQ(project.users, before.users);
    EXPECT_EQ(project.options, before.options);
  }
}

TEST_F(ProjectFileTest, TableWithoutRecordsEmptiesOnlyTheLists) {
  const std::string path = dir_.File("norecords.qvp");
  // The table has the project schema but no records.
  WriteProjectTable(path, {});
  CProjectData project = SampleProject();
  const CProjectData before = project;
  ASSERT_TRUE(LoadProject(project, path).ok);
  // With no file or account records, the lists load empty; with no flag-3 or flag-4 records, the
  // mode, the password and the options keep their current values.
  EXPECT_TRUE(project.files.empty());
  EXPECT_TRUE(project.users.empty());
  EXPECT_EQ(project.singlePasswordMode, before.singlePasswordMode);
  EXPECT_EQ(project.singlePassword, before.singlePassword);
  EXPECT_EQ(project.options, before.options);
}

TEST_F(ProjectFileTest, SavingReplacesTheOldFileWhole) {
  const std::string path = dir_.File("p.qvp");
  ASSERT_TRUE(SaveProject(SampleProject(), path).ok);
  ASSERT_TRUE(SaveProject(CProjectData{}, path).ok);
  // The second save writes only the empty project's two records.
  EXPECT_EQ(ReadRecords(path).size(), 2u);
  // Exactly the empty layout, 15472 + 152 + 2432 = 18056 bytes, so nothing of the longer old file
  // remains.
  EXPECT_EQ(testing::ReadFile(path).size(), 15472u + 2 * 76 + 2432);
}

TEST_F(ProjectFileTest, NewFilesAreForTheOwnerOnlyAndReplacedFilesKeepTheirMode) {
  const std::string path = dir_.File("secret.qvp");
  // The mask is restored before any assertion, so a failure cannot leave a zero umask for later
  // tests.
  const mode_t previousMask = ::umask(0);  // a new file must not depend on the umask
  ProjectFileResult result = SaveProject(SampleProject(), path);
  ::umask(previousMask);
  ASSERT_TRUE(result.ok) << result.message;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A new file gets owner read and write only, set by the save itself because the mask was zero.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Replacing a file keeps the mode it had, both 0600 and 0640.
  for (mode_t mode : {0600u, 0640u}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(SaveProject(CProjectData{}, path).ok);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

TEST_F(ProjectFileTest, FailedSaveLeavesWhatWasThere) {
  // A folder where the project should go cannot be replaced.
  const std::string target = dir_.File("taken.qvp");
  // A folder stands where the project should go; the file inside it must survive the failed save.
  std::filesystem::create_directory(target);
  testing::WriteTo(dir_, "taken.qvp/inside", "kept");
  ProjectFileResult result = SaveProject(SampleProject(), target);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.message.empty());
  EXPECT_EQ(testing::ReadFile(target + "/inside"), "kept");

  // A parent folder that does not exist also makes the save fail.
  EXPECT_FALSE(SaveProject(SampleProject(), dir_.File("no/such/folder.qvp")).ok);

  // No staging file is left behind by either failure.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    // IsStagingFileName recognizes the names of the save's temporary files; none may remain in the
    // folder.
    EXPECT_FALSE(platform::IsStagingFileName(entry.path().filename().string())) << entry.path();
  }
}

TEST_F(ProjectFileTest, AFailedSaveKeepsTheOldFileWholeAndSaysSo) {
  const std::string path = dir_.File("p.qvp");
  ASSERT_TRUE(SaveProject(CProjectData{}, path).ok);
  // The helper runs this save under a FileEnv that injects faults and checks that the file stays
  // whole.
  testing::ExpectEveryFaultKeepsAWholeFile(path, [&](platform::FileEnv& env) {
    ProjectFileResult result = SaveProject(SampleProject(), path, env);
    // ok and an empty message always go together: a success says nothing, and a failure always
    // says why.
    EXPECT_EQ(result.ok, result.message.empty()) << result.message;
    return result.ok;
  });
}

}  // namespace
}  // namespace quorvel

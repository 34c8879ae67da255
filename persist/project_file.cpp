#include "persist/project_file.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "engine/strong_format.h"
#include "persist/settings.h"
#include "persist/template_catalogue.h"
#include "platform/ascii_text.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "platform/table_file.h"
#include "recorddb/record_table.h"

namespace quorvel {
namespace {

using recorddb::CRecordTable;

struct FieldDeclaration {
  const char* name;
  recorddb::FieldType type;
  int width;  // as stored in the header
};

// The project schema, in declaration order.
constexpr FieldDeclaration kSchema[] = {
    {"id", recorddb::ftAutoInc, 4},
    {"flag", recorddb::ftLong, 4},
    {"filepath", recorddb::ftText, 512},
    {"userid", recorddb::ftText, 128},
    {"password", recorddb::ftText, 128},
    {"email", recorddb::ftText, 64},
    {"notes", recorddb::ftText, 512},
    {"Single", recorddb::ftLong, 4},
    {"Single_password", recorddb::ftText, 128},
    {"protectiontype", recorddb::ftLong, 4},
    {"doublebyte", recorddb::ftLong, 4},
    {"backupfile", recorddb::ftLong, 4},
    {"redirect", recorddb::ftLong, 4},
    {"URL", recorddb::ftText, 128},
    {"template", recorddb::ftText, 64},
    {"template_single", recorddb::ftText, 64},
    {"reserved1", recorddb::ftLong, 4},
    {"reserved2", recorddb::ftLong, 4},
    {"reserved3", recorddb::ftText, 32},
    {"reserved4", recorddb::ftText, 32},
    {"reserved5", recorddb::ftText, 32},
    {"reserved6", recorddb::ftText, 32},
    {"reserved7", recorddb::ftText, 32},
    {"reserved8", recorddb::ftText, 32},
    {"reserved9", recorddb::ftText, 32},
    {"reserved10", recorddb::ftText, 32},
    {"reserved11", recorddb::ftText, 128},
    {"reserved12", recorddb::ftText, 128},
};
constexpr int kSchemaFieldCount = sizeof kSchema / sizeof kSchema[0];
constexpr std::int32_t kSchemaRecordSize = 2276;
constexpr int kIdKey = 0;

constexpr char kFileFlag[] = "1";
constexpr char kUserFlag[] = "2";
constexpr char kPasswordModeFlag[] = "3";
constexpr char kOptionsFlag[] = "4";
// A share link: its name in "userid", its key (base64url) in "password",
// the field that holds an account's secret.
constexpr char kShareLinkFlag[] = "5";
// The salt (base64, in "reserved3") and iteration count ("reserved2") the
// kept keys of the strong format were stretched with, then one record per
// kept key: the user ID in "userid", the secret (base64) in "password" and
// its check (base64) in "reserved11". Older files have none: every key is
// stretched at the next lock, as it always was. A kept key that cannot be
// read is left out, to be stretched again.
constexpr char kKeptSaltFlag[] = "6";
constexpr char kKeptKeyFlag[] = "7";

// The engine reads at most this many characters of a list text.
constexpr std::size_t kMaxListText = 511;

std::string ListText(const std::string& text) { return text.substr(0, kMaxListText); }

// The most bytes each text field keeps: its width, and for the texts of the
// two lists no more than the engine reads of a list text.
constexpr std::size_t kMaxFilePath = kMaxListText;
constexpr std::size_t kMaxUserId = 128;
constexpr std::size_t kMaxPassword = 128;
constexpr std::size_t kMaxEmail = 64;
constexpr std::size_t kMaxNotes = kMaxListText;
constexpr std::size_t kMaxStoredSinglePassword = 128;
constexpr std::size_t kMaxStoredUrl = 128;
constexpr std::size_t kMaxStoredTemplateName = 64;
constexpr std::size_t kMaxBackupFolder = kMaxListText;

// How many of the texts a refused save names in its message.
constexpr std::size_t kTextsNamed = 10;

// Collects the texts that do not fit, as "<what> is longer than N bytes".
class FitCheck {
 public:
  void Check(const std::string& what, const std::string& text, std::size_t limit) {
    if (text.size() > limit) {
      texts_.push_back(what + " is longer than " + std::to_string(limit) + " bytes");
    } else if (text.find('\0') != std::string::npos) {
      texts_.push_back(what + " holds a zero byte");
    }
  }
  std::vector<std::string> Take() { return std::move(texts_); }

 private:
  std::vector<std::string> texts_;
};

std::string RefusalMessage(const std::vector<std::string>& texts) {
  std::string message = "The project cannot be saved whole, so nothing was written: ";
  for (std::size_t i = 0; i < texts.size() && i < kTextsNamed; ++i) message += (i ? "; " : "") + texts[i];
  if (texts.size() > kTextsNamed) message += "; and " + std::to_string(texts.size() - kTextsNamed) + " more";
  return message + ".";
}
std::string FlagText(bool flag) { return flag ? "1" : "0"; }

bool EqualNoCase(const std::string& a, const char* b) { return platform::EqualsNoCase(a, b); }

// True when the opened table is laid out as a project file: our signature,
// the 28 fields with their types and widths, and the "id" key on field 0.
bool HasProjectSchema(const recorddb::TableHeader& header) {
  if (header.signature != recorddb::kSignature || header.recordSize != kSchemaRecordSize ||
      header.fieldCount != kSchemaFieldCount || header.keyCount < 1 ||
      header.keyKinds[kIdKey] != recorddb::kkUnique || header.keyParts[kIdKey][0].field != 0 ||
      header.recordCount < 0) {
    return false;
  }
  for (int i = 0; i < kSchemaFieldCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (!EqualNoCase(header.fieldNames[index], kSchema[i].name) ||
        header.fieldTypes[index] != kSchema[i].type || header.fieldWidths[index] != kSchema[i].width) {
      return false;
    }
  }
  return true;
}

// Sets the fields of one record and appends it; false on the first refusal.
class RecordWriter {
 public:
  explicit RecordWriter(CRecordTable& table) : table_(table) {}

  RecordWriter& Set(const char* field, const std::string& text) {
    ok_ = ok_ && table_.SetFieldTextByName(text, field);
    return *this;
  }
  bool Append() {
    bool ok = ok_ && table_.Append();
    ok_ = true;
    return ok;
  }

 private:
  CRecordTable& table_;
  bool ok_ = true;
};

// The kept keys' records: the salt's, then one per key; none when nothing
// is kept.
bool WriteKeptKeys(RecordWriter& writer, const strong::KeptKeys& kept) {
  if (kept.salt.size() != strong::kSaltBytes || kept.accounts.empty()) return true;
  if (!writer.Set("flag", kKeptSaltFlag)
           .Set("reserved3", strong::Base64(kept.salt))
           .Set("reserved2", std::to_string(kept.iterations))
           .Append()) {
    return false;
  }
  for (const strong::KeptKeys::Account& account : kept.accounts) {
    // A user ID the field cannot hold whole would never match again.
    if (account.userId.size() > kMaxUserId || account.userId.find('\0') != std::string::npos) continue;
    if (!writer.Set("flag", kKeptKeyFlag)
             .Set("userid", account.userId)
             .Set("password", strong::Base64(strong::BytesOf(account.secret)))
             .Set("reserved11", strong::Base64(account.check))
             .Append()) {
      return false;
    }
  }
  return true;
}

bool WriteRecords(CRecordTable& table, const CProjectData& project) {
  RecordWriter writer(table);
  for (const FileItem& file : project.files) {
    if (!writer.Set("flag", kFileFlag).Set("filepath", ListText(file.path)).Append()) return false;
  }
  for (const UserItem& user : project.users) {
    if (!writer.Set("flag", kUserFlag)
             .Set("userid", ListText(user.userId))
             .Set("password", ListText(user.password))
             .Set("email", ListText(user.email))
             .Set("notes", ListText(user.notes))
             .Append()) {
      return false;
    }
  }
  for (const ShareLink& link : project.shareLinks) {
    if (!writer.Set("flag", kShareLinkFlag)
             .Set("userid", link.name)
             .Set("password", ShareLinkKeyText(link.key))
             .Append()) {
      return false;
    }
  }
  if (!WriteKeptKeys(writer, project.keptKeys)) return false;
  if (!writer.Set("flag", kPasswordModeFlag)
           .Set("Single", FlagText(project.singlePasswordMode))
           .Set("Single_password", project.singlePassword)
           .Append()) {
    return false;
  }
  const LockOptions& options = project.options;
  return writer.Set("flag", kOptionsFlag)
      .Set("Protectiontype", FlagText(options.sessionCookies))
      .Set("Redirect", FlagText(options.redirect))
      .Set("backupfile", FlagText(options.backupFiles))
      .Set("Doublebyte", FlagText(options.doubleByte))
      .Set("URL", options.redirectUrl)
      .Set("template", options.templateName)
      .Set("template_single", options.singleTemplateName)
      // The first two reserved number fields: older files hold 0 there,
      // which reads as the compatible format (the one they were locked
      // in) with the default iterations.
      .Set("reserved1", FlagText(options.strongFormat))
      .Set("reserved2", std::to_string(options.strongIterations))
      // The options record has no file of its own: its "filepath" holds
      // the backup folder, empty in older files (backups beside the files).
      .Set("filepath", options.backupFolder)
      // Whether the site's other files are protected too ("1"; empty when
      // off, as in older files), and the patterns kept public.
      .Set("reserved4", options.protectAssets ? "1" : "")
      .Set("notes", options.publicFiles)
      // Bytes a page may grow by from embedded assets; empty for the
      // default, as in older files.
      .Set("reserved5",
           options.embedBudget == asset::kDefaultEmbedBudget ? std::string() : std::to_string(options.embedBudget))
      .Append();
}

// Creates the table at `path` of `opener` and has `write` fill it.
ProjectFileResult WriteTable(const std::string& path, platform::FileOpener& opener,
                             const std::function<bool(CRecordTable&)>& write) {
  CRecordTable table(opener);
  for (const FieldDeclaration& field : kSchema) {
    if (!table.AddField(field.name, field.type, field.type == recorddb::ftText ? field.width : -1)) {
      return ProjectFileResult::Failure("The project file could not be set up: " + table.GetErrorText());
    }
  }
  if (!table.Create(path)) {
    return ProjectFileResult::Failure("The project file could not be created.");
  }
  if (!write(table)) {
    return ProjectFileResult::Failure("The project could not be written: " + table.GetErrorText());
  }
  if (!table.Close()) return ProjectFileResult::Failure("The project file could not be closed.");
  return ProjectFileResult::Success();
}

// What a project file holds, gathered before any of it reaches the project.
struct LoadedProject {
  std::vector<FileItem> files;
  std::vector<UserItem> users;
  bool singlePasswordMode = false;
  std::string singlePassword;
  LockOptions options;
  std::vector<ShareLink> shareLinks;
  strong::KeptKeys keptKeys;
  // A record that cannot be what its flag says.
  bool damaged = false;
};

// Field numbers in the schema's order. A loaded table has passed
// HasProjectSchema, so its fields are numbered exactly so; reading by number
// saves a name look-up per field of thousands of records.
enum Field : int {
  kFieldFlag = 1,
  kFieldFilePath = 2,
  kFieldUserId = 3,
  kFieldPassword = 4,
  kFieldEmail = 5,
  kFieldNotes = 6,
  kFieldSingle = 7,
  kFieldSinglePassword = 8,
  kFieldProtectionType = 9,
  kFieldDoubleByte = 10,
  kFieldBackupFile = 11,
  kFieldRedirect = 12,
  kFieldUrl = 13,
  kFieldTemplate = 14,
  kFieldTemplateSingle = 15,
  kFieldStrong = 16,      // "reserved1"
  kFieldIterations = 17,  // "reserved2"
  kFieldKeptSalt = 18,    // "reserved3"
  kFieldAssets = 19,      // "reserved4"
  kFieldEmbedBudget = 20, // "reserved5"
  kFieldKeptCheck = 26,   // "reserved11"
};

class RecordReader {
 public:
  explicit RecordReader(CRecordTable& table) : table_(table) {}
  std::string Text(Field field) { return table_.GetFieldText(field); }
  bool Flag(Field field) { return ParseLeadingInteger(Text(field)) != 0; }
  platform::FileLookup& files() { return files_; }

 private:
  CRecordTable& table_;
  platform::FileLookup files_;
};

void ApplyRecord(RecordReader& record, LoadedProject& loaded) {
  const std::string flag = record.Text(kFieldFlag);
  if (flag == kFileFlag) {
    std::string path = record.Text(kFieldFilePath);
    std::optional<platform::FileInfo> found = record.files().Find(path);
    if (found && !found->isDirectory) {
      loaded.files.push_back({found->name, SizeText(found->size), std::move(path)});
    }
  } else if (flag == kUserFlag) {
    loaded.users.push_back({record.Text(kFieldUserId), record.Text(kFieldPassword), record.Text(kFieldEmail),
                            record.Text(kFieldNotes)});
  } else if (flag == kShareLinkFlag) {
    std::string name = record.Text(kFieldUserId);
    std::optional<strong::Key> key = ShareLinkKeyFromText(record.Text(kFieldPassword));
    // A link dropped here would be revoked by the next lock unasked.
    if (!key || !IsShareLinkName(name)) {
      loaded.damaged = true;
      return;
    }
    loaded.shareLinks.push_back({std::move(name), *key});
  } else if (flag == kKeptSaltFlag) {
    std::optional<std::string> salt = strong::FromBase64(record.Text(kFieldKeptSalt));
    const int iterations = ParseLeadingInteger(record.Text(kFieldIterations));
    loaded.keptKeys = {};
    if (salt && salt->size() == strong::kSaltBytes && iterations > 0) {
      loaded.keptKeys.salt = std::move(*salt);
      loaded.keptKeys.iterations = static_cast<std::uint32_t>(iterations);
    }
  } else if (flag == kKeptKeyFlag) {
    std::optional<std::string> secret = strong::FromBase64(record.Text(kFieldPassword));
    std::optional<std::string> check = strong::FromBase64(record.Text(kFieldKeptCheck));
    if (loaded.keptKeys.salt.empty() || !secret || secret->size() != strong::kKeyBytes || !check ||
        check->size() != strong::kKeyBytes) {
      return;
    }
    strong::KeptKeys::Account account{record.Text(kFieldUserId), {}, std::move(*check)};
    std::copy(secret->begin(), secret->end(), account.secret.begin());
    strong::Wipe(secret->data(), secret->size());
    loaded.keptKeys.accounts.push_back(std::move(account));
  } else if (flag == kPasswordModeFlag) {
    loaded.singlePassword = record.Text(kFieldSinglePassword);
    loaded.singlePasswordMode = record.Flag(kFieldSingle);
  } else if (flag == kOptionsFlag) {
    LockOptions& options = loaded.options;
    options.sessionCookies = record.Flag(kFieldProtectionType);
    options.doubleByte = record.Flag(kFieldDoubleByte);
    options.backupFiles = record.Flag(kFieldBackupFile);
    options.redirect = record.Flag(kFieldRedirect);
    options.redirectUrl = record.Text(kFieldUrl);
    // A name that could reach outside the template folders, or that does
    // not fit the model, is not taken.
    if (std::string name = record.Text(kFieldTemplate); IsUsableTemplateName(name)) {
      options.templateName = std::move(name);
    }
    if (std::string name = record.Text(kFieldTemplateSingle); IsUsableTemplateName(name)) {
      options.singleTemplateName = std::move(name);
    }
    options.strongFormat = record.Flag(kFieldStrong);
    // A count a lock run would refuse keeps the current one.
    if (const int iterations = ParseLeadingInteger(record.Text(kFieldIterations));
        iterations == 0 || (iterations > 0 && strong::IterationsAllowed(static_cast<std::uint32_t>(iterations)))) {
      options.strongIterations = static_cast<std::uint32_t>(iterations);
    }
    options.backupFolder = record.Text(kFieldFilePath);
    options.protectAssets = record.Flag(kFieldAssets);
    options.publicFiles = record.Text(kFieldNotes);
    const std::string budget = record.Text(kFieldEmbedBudget);
    options.embedBudget = IsSettingsNumber(budget) && ParseLeadingInteger(budget) >= 0
                              ? static_cast<std::uint64_t>(ParseLeadingInteger(budget))
                              : asset::kDefaultEmbedBudget;
  }
}

// Opens the project file at `path` for reading.
ProjectFileResult OpenProjectTable(CRecordTable& table, const std::string& path) {
  if (!platform::FindFile(path)) return ProjectFileResult::Failure("The project file does not exist.");
  if (!table.Open(path, recorddb::AccessMode::kReadOnly) || !HasProjectSchema(table.Header())) {
    return ProjectFileResult::Failure("The file is not a Quorvel project file.");
  }
  return ProjectFileResult::Success();
}

ProjectFileResult ReadTable(const std::string& path, LoadedProject& loaded) {
  CRecordTable table;
  if (ProjectFileResult opened = OpenProjectTable(table, path); !opened.ok) return opened;
  RecordReader record(table);
  std::int64_t walked = 0;
  for (bool found = table.First(kIdKey); found; found = table.Next(kIdKey)) {
    ++walked;
    ApplyRecord(record, loaded);
  }
  // Every record of a project file is on the "id" key once; a walk that
  // ends early has met a damaged file.
  if (walked != table.Header().recordCount || loaded.damaged) {
    return ProjectFileResult::Failure("The project file is damaged.");
  }
  table.Close();
  return ProjectFileResult::Success();
}

// The records of a project file as they are stored, in "id" order, with
// their flags.
struct StoredRecord {
  std::string flag;
  std::vector<std::uint8_t> image;
};

ProjectFileResult ReadStoredRecords(const std::string& path, std::vector<StoredRecord>& records) {
  CRecordTable table;
  if (ProjectFileResult opened = OpenProjectTable(table, path); !opened.ok) return opened;
  const auto size = static_cast<std::size_t>(table.Header().recordSize);
  std::vector<std::uint8_t> image(size);
  for (bool found = table.First(kIdKey, image.data(), size); found;
       found = table.Next(kIdKey, image.data(), size)) {
    records.push_back({table.GetFieldText(kFieldFlag), image});
  }
  if (static_cast<std::int64_t>(records.size()) != table.Header().recordCount) {
    return ProjectFileResult::Failure("The project file is damaged.");
  }
  table.Close();
  return ProjectFileResult::Success();
}

// The stored records with the kept keys' records replaced by those of
// `kept`, which take the place of the old ones, or where a save puts them:
// before the password mode and the options.
bool WriteWithKeptKeys(CRecordTable& table, std::vector<StoredRecord>& records, const strong::KeptKeys& kept) {
  auto isKept = [](const StoredRecord& record) {
    return record.flag == kKeptSaltFlag || record.flag == kKeptKeyFlag;
  };
  auto at = std::find_if(records.begin(), records.end(), isKept);
  if (at == records.end()) {
    at = std::find_if(records.begin(), records.end(), [](const StoredRecord& record) {
      return record.flag == kPasswordModeFlag || record.flag == kOptionsFlag;
    });
  }
  RecordWriter writer(table);
  bool keptWritten = false;
  for (auto it = records.begin();; ++it) {
    if (it == at) {
      if (!WriteKeptKeys(writer, kept)) return false;
      keptWritten = true;
    }
    if (it == records.end()) break;
    if (isKept(*it)) continue;
    if (!table.Append(it->image.data(), it->image.size())) return false;
  }
  return keptWritten;
}

}  // namespace

std::vector<std::string> TextsProjectFileCannotKeep(const CProjectData& project) {
  FitCheck check;
  for (std::size_t i = 0; i < project.files.size(); ++i) {
    check.Check("the path of file " + std::to_string(i + 1) + " (" + project.files[i].fileName + ")",
                project.files[i].path, kMaxFilePath);
  }
  for (std::size_t i = 0; i < project.users.size(); ++i) {
    // Named by number: the user ID may be the text that is too long, and a
    // password never appears in a message.
    const std::string account = "account " + std::to_string(i + 1);
    const UserItem& user = project.users[i];
    check.Check("the user ID of " + account, user.userId, kMaxUserId);
    check.Check("the password of " + account, user.password, kMaxPassword);
    check.Check("the e-mail address of " + account, user.email, kMaxEmail);
    check.Check("the notes text of " + account, user.notes, kMaxNotes);
  }
  check.Check("the single password", project.singlePassword, kMaxStoredSinglePassword);
  const LockOptions& options = project.options;
  check.Check("the redirect address", options.redirectUrl, kMaxStoredUrl);
  check.Check("the template name", options.templateName, kMaxStoredTemplateName);
  check.Check("the single-password template name", options.singleTemplateName, kMaxStoredTemplateName);
  check.Check("the backup folder", options.backupFolder, kMaxBackupFolder);
  check.Check("the list of public files", options.publicFiles, kMaxNotes);
  return check.Take();
}

ProjectFileResult SaveProject(const CProjectData& project, const std::string& path, platform::FileEnv& env) {
  if (std::vector<std::string> texts = TextsProjectFileCannotKeep(project); !texts.empty()) {
    return ProjectFileResult::Failure(RefusalMessage(texts));
  }
  // The table is built in memory and then replaces the file in one step.
  platform::MemoryFileOpener table;
  ProjectFileResult result;
  try {
    result = WriteTable(path, table, [&project](CRecordTable& out) { return WriteRecords(out, project); });
  } catch (const std::exception& error) {
    result = ProjectFileResult::Failure(std::string("The project file could not be written: ") + error.what());
  }
  if (!result.ok) return result;
  // Project files hold passwords: a new one is for its owner's eyes only.
  const platform::Status status =
      platform::ReplaceFile(env, path, table.bytes(), 0600, platform::ReplaceMode::kKeepExisting);
  if (!status.ok()) return ProjectFileResult::Failure("The project file could not be written: " + status.Text());
  return result;
}

ProjectFileResult SaveKeptKeys(const strong::KeptKeys& kept, const std::string& path, platform::FileEnv& env) {
  platform::MemoryFileOpener table;
  ProjectFileResult result;
  try {
    std::vector<StoredRecord> records;
    result = ReadStoredRecords(path, records);
    if (result.ok) {
      result = WriteTable(path, table, [&](CRecordTable& out) { return WriteWithKeptKeys(out, records, kept); });
    }
    for (StoredRecord& record : records) strong::Wipe(record.image.data(), record.image.size());
  } catch (const std::exception& error) {
    result = ProjectFileResult::Failure(std::string("The project file could not be written: ") + error.what());
  }
  if (!result.ok) return result;
  const platform::Status status =
      platform::ReplaceFile(env, path, table.bytes(), 0600, platform::ReplaceMode::kKeepExisting);
  if (!status.ok()) return ProjectFileResult::Failure("The project file could not be written: " + status.Text());
  return result;
}

ProjectFileResult LoadProject(CProjectData& project, const std::string& path) {
  LoadedProject loaded;
  loaded.singlePasswordMode = project.singlePasswordMode;
  loaded.singlePassword = project.singlePassword;
  loaded.options = project.options;
  try {
    ProjectFileResult result = ReadTable(path, loaded);
    if (!result.ok) return result;
  } catch (const std::exception& error) {
    return ProjectFileResult::Failure(std::string("The project file could not be read: ") + error.what());
  }
  project.files = std::move(loaded.files);
  project.users = std::move(loaded.users);
  project.singlePasswordMode = loaded.singlePasswordMode;
  project.singlePassword = std::move(loaded.singlePassword);
  project.options = std::move(loaded.options);
  project.shareLinks = std::move(loaded.shareLinks);
  project.keptKeys = std::move(loaded.keptKeys);
  return ProjectFileResult::Success();
}

}  // namespace quorvel

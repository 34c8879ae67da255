/*
 * Reads and writes the "Option" section of an INI settings file. LoadSettings wraps the parsed
 * file in a SettingsReader, which fills LockOptions key by key with defaults, cuts values to 511
 * characters and records each value it rejects in snapshot.problems rather than failing. Saving
 * goes through WriteSettingsKeys, which makes the settings folder (mode 0700) before handing only
 * the given keys to WriteIniKeys. ParseLeadingInteger and IsSettingsNumber are the number rules
 * shared with project files.
 */
#include "persist/settings.h"

#include <cerrno>
#include <climits>
#include <optional>

#include "persist/template_catalogue.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/tool_paths.h"

namespace quorvel {
namespace {

constexpr char kSection[] = "Option";
// Values are read into a buffer of 512 characters.
constexpr std::size_t kMaxValueLength = 511;

class SettingsReader {
 public:
  SettingsReader(const std::string& path, std::vector<std::string>& problems)
      : document_(platform::ReadIniFile(path)), problems_(problems) {}

  // A missing key yields the fallback. Either one is cut to 511 characters, and no problem is
  // recorded for a value that loses its tail.
  std::string Text(const char* key, std::string_view fallback) const {
    std::optional<std::string> value = document_.Get(kSection, key);
    std::string text = value ? *value : std::string(fallback);
    if (text.size() > kMaxValueLength) text.resize(kMaxValueLength);
    return text;
  }

  // A value that is not a number keeps the default: reading "yes" as 0 would
  // silently turn a flag such as Backupfile off.
  int Number(const char* key, const char* fallback) const {
    std::string text = Text(key, fallback);
    // Only the start is checked: "12abc" passes and reads as 12, while "" or "abc" falls back.
    if (!IsSettingsNumber(text)) {
      problems_.push_back(std::string(key) + "=" + text + " is not a number; the default " + fallback +
                          " is used");
      text = fallback;
    }
    return ParseLeadingInteger(text);
  }

  std::string TemplateName(const char* key) const {
    // A missing key yields kDefaultTemplateName, which goes through the same check as a stored
    // name.
    std::string name = Text(key, kDefaultTemplateName);
    if (IsUsableTemplateName(name)) return name;
    problems_.push_back(std::string(key) + "=" + name + " is not a template file name; " +
                        std::string(kDefaultTemplateName) + " is used");
    return std::string(kDefaultTemplateName);
  }

 private:
  platform::IniDocument document_;
  std::vector<std::string>& problems_;
};

std::string FlagText(bool flag) { return flag ? "1" : "0"; }

// The settings of an installed copy live in a folder of their own
// (~/.config/quorvel/), which the first change of an option makes.
platform::Status WriteSettingsKeys(const std::string& settingsPath,
                                   const std::vector<std::pair<std::string, std::string>>& keyValues,
                                   platform::FileEnv& env) {
  const std::string folder = platform::FolderOf(settingsPath);
  // Cleared so that a MakeFolders failure that sets no errno is reported as EIO rather than with a
  // stale code.
  errno = 0;
  // An empty folder means a bare file name, so there is nothing to make.
  if (!folder.empty() && !platform::MakeFolders(folder, 0700)) {
    return platform::Status::Error(errno != 0 ? errno : EIO, "cannot make the folder " + folder);
  }
  return platform::WriteIniKeys(settingsPath, kSection, keyValues, env);
}

}  // namespace

int ParseLeadingInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stops once the value passes INT_MAX + 1, so a long run of digits cannot overflow long long.
    // INT_MAX + 1 itself is kept, so "-2147483648" reads as INT_MIN exactly, and "99999999999"
    // stops early and clamps to INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) break;  // clamped below
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool IsSettingsNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // A digit must follow the optional sign at once: "+", "" and "- 3" are not numbers, but " 7x"
  // is.
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

std::string SettingsFilePath() { return platform::LocateToolPaths().settingsFile; }

SettingsSnapshot LoadSettings(const std::string& settingsPath) {
  SettingsSnapshot snapshot;
  SettingsReader reader(settingsPath, snapshot.problems);
  LockOptions& options = snapshot.options;
  options.templateName = reader.TemplateName("Template");
  options.singleTemplateName = reader.TemplateName("Template_Single");
  snapshot.protectionTypeNumber = reader.Number("ProtectionType", "0");
  // The raw number is kept beside the flag, so any nonzero value turns session cookies on.
  options.sessionCookies = snapshot.protectionTypeNumber != 0;
  options.doubleByte = reader.Number("Doublebytes", "0") != 0;
  options.backupFiles = reader.Number("Backupfile", "1") != 0;
  options.redirect = reader.Number("Redirect", "0") != 0;
  snapshot.urlText = reader.Text("URL", "");
  // Only the option is shortened to kMaxRedirectUrl; urlText keeps the text as read, up to 511
  // characters.
  options.redirectUrl = snapshot.urlText.substr(0, kMaxRedirectUrl);
  options.strongFormat = reader.Number("Strong", "1") != 0;
  options.protectAssets = reader.Number("Assets", "0") != 0;
  options.publicFiles = reader.Text("PublicFiles", "");
  static const std::string defaultBudget = std::to_string(asset::kDefaultEmbedBudget);
  // A non-number falls back inside Number, and a value past INT_MAX clamps to INT_MAX. A negative
  // number records a problem and leaves embedBudget as the new snapshot holds it.
  if (const int budget = reader.Number("EmbedLimit", defaultBudget.c_str()); budget >= 0) {
    options.embedBudget = static_cast<std::uint64_t>(budget);
  } else {
    snapshot.problems.push_back("EmbedLimit=" + std::to_string(budget) + " is below 0; the default " + defaultBudget +
                                " is used");
  }
  return snapshot;
}

SettingsSnapshot LoadSettings() { return LoadSettings(SettingsFilePath()); }

platform::Status SaveOptionKeys(const std::string& settingsPath, const LockOptions& options,
                                const std::string& urlText, platform::FileEnv& env) {
  // Only these keys are passed, so the template keys stay as stored and change only through
  // SaveTemplateKeys. The URL comes from the caller's urlText, not options.redirectUrl.
  return WriteSettingsKeys(settingsPath, {{"ProtectionType", FlagText(options.sessionCookies)},
                                         {"Doublebytes", FlagText(options.doubleByte)},
                                         {"Backupfile", FlagText(options.backupFiles)},
                                         {"Redirect", FlagText(options.redirect)},
                                         {"URL", urlText},
                                         {"Strong", FlagText(options.strongFormat)},
                                         {"Assets", FlagText(options.protectAssets)},
                                         {"PublicFiles", options.publicFiles},
                                         {"EmbedLimit", std::to_string(options.embedBudget)}},
                           env);
}

platform::Status SaveOptionKeys(const LockOptions& options, const std::string& urlText) {
  return SaveOptionKeys(SettingsFilePath(), options, urlText);
}

platform::Status SaveTemplateKeys(const std::string& settingsPath, const std::string& templateName,
                                  const std::string& singleTemplateName, platform::FileEnv& env) {
  return WriteSettingsKeys(settingsPath, {{"Template", templateName}, {"Template_Single", singleTemplateName}},
                           env);
}

platform::Status SaveTemplateKeys(const std::string& templateName, const std::string& singleTemplateName) {
  return SaveTemplateKeys(SettingsFilePath(), templateName, singleTemplateName);
}

}  // namespace quorvel

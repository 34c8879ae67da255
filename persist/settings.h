// The settings file "option.ini" (where platform::LocateToolPaths puts it,
// unless another one is chosen): the protection options and the two
// template names that outlive a run of the tool. Read once when the options
// are first shown; the five option keys are written on
// every change of an option, the two template keys when templates are chosen.
// Loading a project never writes this file.
#pragma once

#include <string>
#include <vector>

#include "engine/project_data.h"
#include "platform/file_env.h"

namespace quorvel {

// What one reading of the settings file yields.
struct SettingsSnapshot {
  LockOptions options;
  // The "ProtectionType" value as a number: 0 selects "No cookies", 1
  // "Session cookies".
  int protectionTypeNumber = 0;
  // The "URL" value as read (at most 511 characters), for the URL box;
  // options.redirectUrl holds its first 255 characters.
  std::string urlText;
  // One sentence per value that could not be used as written, saying what
  // was used instead (a flag that is not a number keeps its default).
  std::vector<std::string> problems;
};

// The settings file platform::LocateToolPaths names when nothing is chosen
// explicitly: "option.ini" in the application folder, or for an installed
// copy in $XDG_CONFIG_HOME/quorvel/.
std::string SettingsFilePath();

// Reads the file; a missing file, section or key gives that key's default
// (for "Strong" strong pages: only "Strong=0" asks for compatible ones;
// "Assets" off, "PublicFiles" empty, "EmbedLimit" 2 MiB).
// The four flags are read as numbers (IsSettingsNumber): a value that is not
// a number gives the key's default, as does a template name that
// IsUsableTemplateName refuses; each such value is named in `problems`.
SettingsSnapshot LoadSettings(const std::string& settingsPath);
SettingsSnapshot LoadSettings();

// Writes "ProtectionType", "Doublebytes", "Backupfile", "Redirect" (each "0"
// or "1"), "URL" (`urlText`, the whole text of the URL box), "Strong" and
// "Assets" ("0" or "1"), "PublicFiles" (the patterns as typed) and
// "EmbedLimit" (bytes a page may grow by from embedded assets) into section
// "Option", keeping the rest of the file; missing folders above the file
// are made (readable by their owner only). The file is replaced whole
// through `env`. A failure says which step failed; callers may ignore it,
// the options in memory stay as they are.
platform::Status SaveOptionKeys(const std::string& settingsPath, const LockOptions& options,
                                const std::string& urlText, platform::FileEnv& env = platform::DefaultFileEnv());
platform::Status SaveOptionKeys(const LockOptions& options, const std::string& urlText);

// Writes "Template" and then "Template_Single".
platform::Status SaveTemplateKeys(const std::string& settingsPath, const std::string& templateName,
                                  const std::string& singleTemplateName,
                                  platform::FileEnv& env = platform::DefaultFileEnv());
platform::Status SaveTemplateKeys(const std::string& templateName, const std::string& singleTemplateName);

// The number at the start of `text` as the C library's atoi reads it:
// leading white space and a sign are accepted, reading stops at the first
// other character, and text without leading digits gives 0. Values beyond
// the range of int are clamped to it.
int ParseLeadingInteger(const std::string& text);

// True when `text` starts with a number ParseLeadingInteger can read: after
// optional white space and a sign, at least one digit.
bool IsSettingsNumber(const std::string& text);

}  // namespace quorvel

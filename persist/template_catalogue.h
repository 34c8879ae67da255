// The page templates: the folders that hold them (the program's own and, for
// an installed copy, the user's own, see platform::LocateToolPaths), the
// list of template files for the Template dialog, the one place that turns a
// project's template name into the file a lock run reads, and the rule for
// which names may be used as template names at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/project_data.h"
#include "platform/tool_paths.h"

namespace quorvel {

// The template chosen when the settings name none.
inline constexpr std::string_view kDefaultTemplateName = "default.htm";

// One row of the catalogue.
struct TemplateEntry {
  std::string name;  // the file name as found in the folder
  std::string path;  // the folder followed by the name

  bool operator==(const TemplateEntry&) const = default;
};

// The program's multi-user template folder of `paths` or, when
// `singlePassword` is set, its "singlepassword/" sub-folder, with a trailing
// '/'. Without paths given, those of platform::LocateToolPaths().
std::string TemplateFolder(bool singlePassword, const platform::ToolPaths& paths);
std::string TemplateFolder(bool singlePassword);

// The template files of one folder: files (not directories) whose names end
// in "htm" or "html" in any letter case, sorted by name so that the order
// does not depend on the file system. Names that IsUsableTemplateName
// refuses are left out, because they could not be chosen. A missing folder
// gives an empty list.
std::vector<TemplateEntry> ListTemplatesIn(const std::string& folder);

// What the Template dialog lists for one mode: the user's own templates
// first, then the program's, each part as ListTemplatesIn gives it. A
// program template that a user template of the same name hides is left
// out: a lock run would take the user's (TemplatePathFor).
std::vector<TemplateEntry> ListTemplates(bool singlePassword, const platform::ToolPaths& paths);
std::vector<TemplateEntry> ListTemplates(bool singlePassword);

// The full path of the template a lock run of `project` reads
// (LockEnvironment::templatePath): singleTemplateName from the
// "singlepassword/" sub-folder in single-password mode, templateName from the
// folder itself otherwise, taken from the first folder of
// paths.TemplateFolders() that holds it. When none holds it, the path in the
// program's folder, so the run's message names the place the template was
// expected. "" when the name is not a plain file name (empty, ".", "..", or
// holding a '/' or NUL): such a name would read a file outside the folders,
// and the run refuses to start.
std::string TemplatePathFor(const CProjectData& project, const platform::ToolPaths& paths);

// The asset service worker script a lock run with assets copies into the
// locked folders (asset::AssetSite::workerScript), from the first folder of
// paths.TemplateFolders() that holds it; when none does, the path in the
// program's folder, so the run's refusal names where it was expected.
std::string AssetWorkerPathFor(const platform::ToolPaths& paths);

// True for a name that can be stored as a template name and that names a
// file inside the template folder: not empty, at most 63 characters, not
// "." or "..", and without a path separator ('/' or '\') or NUL.
bool IsUsableTemplateName(std::string_view name);

}  // namespace quorvel

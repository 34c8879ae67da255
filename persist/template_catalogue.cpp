#include "persist/template_catalogue.h"

#include <algorithm>
#include <set>

#include "engine/asset_selection.h"
#include "platform/ascii_text.h"
#include "platform/file_system.h"

namespace quorvel {
namespace {

// Only the end of the name counts: "page.shtml" and "xhtm" are templates,
// "page.htm.bak" is not.
bool HasTemplateEnding(std::string_view name) {
  return platform::EndsWithNoCase(name, "htm") || platform::EndsWithNoCase(name, "html");
}

// The folder of one mode below a multi-user template folder `root`.
std::string ModeFolder(std::string root, bool singlePassword) {
  if (!root.empty() && root.back() != '/') root += '/';
  if (singlePassword) root += "singlepassword/";
  return root;
}

// A name that stays inside the folder it is appended to. Looser than
// IsUsableTemplateName, which decides what is listed and looked for in each
// folder: a longer name, or one with a backslash, is still a file name here and
// is read from the program's folder.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

std::string TemplateFolder(bool singlePassword, const platform::ToolPaths& paths) {
  return ModeFolder(paths.templatesFolder, singlePassword);
}

std::string TemplateFolder(bool singlePassword) { return TemplateFolder(singlePassword, platform::LocateToolPaths()); }

bool IsUsableTemplateName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxTemplateName && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::vector<TemplateEntry> ListTemplatesIn(const std::string& folder) {
  std::vector<TemplateEntry> entries;
  for (const platform::FileInfo& info : platform::ListFolder(folder)) {
    if (info.isDirectory || !HasTemplateEnding(info.name) || !IsUsableTemplateName(info.name)) {
      continue;
    }
    entries.push_back({info.name, folder + info.name});
  }
  std::sort(entries.begin(), entries.end(),
            [](const TemplateEntry& a, const TemplateEntry& b) { return a.name < b.name; });
  return entries;
}

std::vector<TemplateEntry> ListTemplates(bool singlePassword, const platform::ToolPaths& paths) {
  std::vector<TemplateEntry> entries;
  std::set<std::string> listed;
  for (const std::string& root : paths.TemplateFolders()) {
    for (TemplateEntry& entry : ListTemplatesIn(ModeFolder(root, singlePassword))) {
      if (listed.insert(entry.name).second) entries.push_back(std::move(entry));
    }
  }
  return entries;
}

std::vector<TemplateEntry> ListTemplates(bool singlePassword) {
  return ListTemplates(singlePassword, platform::LocateToolPaths());
}

std::string TemplatePathFor(const CProjectData& project, const platform::ToolPaths& paths) {
  const bool singlePassword = project.singlePasswordMode;
  const std::string& templateName =
      singlePassword ? project.options.singleTemplateName : project.options.templateName;
  if (!IsPlainFileName(templateName)) return "";
  if (IsUsableTemplateName(templateName)) {
    for (const std::string& root : paths.TemplateFolders()) {
      const std::string path = ModeFolder(root, singlePassword) + templateName;
      std::optional<platform::FileInfo> found = platform::FindFile(path);
      if (found && !found->isDirectory) return path;
    }
  }
  return TemplateFolder(singlePassword, paths) + templateName;
}

std::string AssetWorkerPathFor(const platform::ToolPaths& paths) {
  for (const std::string& root : paths.TemplateFolders()) {
    const std::string path = ModeFolder(root, false) + std::string(asset::kWorkerFileName);
    std::optional<platform::FileInfo> found = platform::FindFile(path);
    if (found && !found->isDirectory) return path;
  }
  return TemplateFolder(false, paths) + std::string(asset::kWorkerFileName);
}

}  // namespace quorvel

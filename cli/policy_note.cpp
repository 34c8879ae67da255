/*
 * Reads the template file again, drops everything after its first zero byte, cuts it with the
 * project's options and prints either its Content-Security-Policy hashes and header line to `out`,
 * or one note to `notes` when the template's policy differs from page to page.
 */
#include "cli/policy_note.h"

#include <optional>

#include "engine/content_policy.h"
#include "engine/page_template.h"
#include "engine/text_page.h"
#include "platform/file_system.h"

namespace quorvel::cli {

void PrintContentPolicy(const CProjectData& project, const std::string& templatePath, std::FILE* out,
                        std::FILE* notes) {
  std::optional<std::string> text = platform::ReadWholeFile(templatePath);
  if (!text) return;
  // A template ends at its first zero byte, as the run reads it.
  text->resize(UpToFirstZero(*text).size());
  const ContentPolicy policy = ContentPolicyOf(CutPageTemplate(*text, project.options));
  // A per-page policy gets the note only: no hashes and no header line are printed, because no
  // single set fits every page.
  if (policy.variesByPage) {
    std::fputs("note: this template puts page data into its script, so every page needs a "
               "Content-Security-Policy hash of its own\n", notes);
    return;
  }
  for (const std::string& hash : policy.scriptHashes) std::fprintf(out, "Script hash: %s\n", hash.c_str());
  for (const std::string& hash : policy.styleHashes) std::fprintf(out, "Style hash: %s\n", hash.c_str());
  std::fprintf(out, "%s\n", policy.HeaderLine().c_str());
}

}  // namespace quorvel::cli

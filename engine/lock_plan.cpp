#include "engine/lock_plan.h"

#include <memory>
#include <utility>

#include "engine/text_page.h"
#include "platform/file_system.h"

namespace quorvel {
namespace {

using platform::FileEnv;
using platform::FileKind;
using platform::FileStatus;

// Templates are read whole; a larger one is not a page template.
constexpr std::uint64_t kMostTemplateBytes = 16 << 20;

std::optional<std::string> ReadTemplate(FileEnv& env, const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::unique_ptr<platform::ReadableFile> file;
  FileStatus status;
  if (!env.OpenForReading(path, &file).ok() || !file->Stat(&status).ok()) return std::nullopt;
  if (status.kind != FileKind::kRegular || status.size > kMostTemplateBytes) return std::nullopt;
  std::string text;
  if (!platform::ReadFront(*file, static_cast<std::size_t>(status.size), text).ok()) return std::nullopt;
  // A template is text: it ends at its first zero byte.
  text.resize(UpToFirstZero(text).size());
  return text;
}

}  // namespace

FormatReport PageFormatFor(const CProjectData& project, std::string_view templateText) {
  FormatReport format;
  format.templateName = project.singlePasswordMode ? project.options.singleTemplateName : project.options.templateName;
  // A template made before the strong format has no script for it: its
  // pages are written in the format it knows.
  format.templateCannotMakeStrong = project.options.strongFormat && templateText.find("%bstrong") == std::string::npos;
  format.format =
      project.options.strongFormat && !format.templateCannotMakeStrong ? PageFormat::kStrong : PageFormat::kCompatible;
  return format;
}

FormatReport PlannedPageFormat(const CProjectData& project, const LockEnvironment& environment) {
  FileEnv& env = environment.files ? *environment.files : platform::DefaultFileEnv();
  if (std::optional<std::string> text = ReadTemplate(env, environment.templatePath)) {
    return PageFormatFor(project, *text);
  }
  return PageFormatFor(project, "%bstrong");
}

std::optional<LockPlan> PlanLock(const CProjectData& project, const LockEnvironment& environment, FileEnv& env,
                                 RefusalReport& refusal) {
  const auto refuse = [&](RunRefusal why) {
    refusal = {why, std::nullopt, 0, {}, {}};
    return std::nullopt;
  };
  std::optional<std::string> templateText = ReadTemplate(env, environment.templatePath);
  if (!templateText) return refuse(RunRefusal::kTemplateUnreadable);
  LockPlan plan;
  plan.format = PageFormatFor(project, *templateText);
  if (plan.format.format == PageFormat::kStrong) {
    StrongPlan& strongPlan = plan.strong.emplace();
    strongPlan.iterations = strong::EffectiveIterations(project.options.strongIterations);
    if (!strong::IterationsAllowed(strongPlan.iterations)) {
      refusal = {RunRefusal::kIterationsOutOfRange, std::nullopt, strongPlan.iterations, {}, {}};
      return std::nullopt;
    }
  }
  // The default format has no place for a link: the run refuses rather
  // than write pages the links do not open.
  if (!environment.shareLinks.empty() && !plan.strong) return refuse(RunRefusal::kShareLinksNeedStrong);
  std::optional<CredentialAccounts> accounts = CredentialAccounts::Prepare(project, refusal);
  if (!accounts) return std::nullopt;
  plan.accounts = std::move(*accounts);
  if (plan.strong) {
    plan.strong->links = environment.shareLinks;
    if (project.singlePasswordMode) {
      plan.strong->accounts.push_back({std::string(kSinglePasswordUserId), project.singlePassword});
    } else {
      for (const UserItem& user : project.users) plan.strong->accounts.push_back({user.userId, user.password});
    }
  }
  plan.pieces = CutPageTemplate(*templateText, project.options);
  // Without a place for the content every page would lose it; without the
  // accounts nobody could open it.
  if (!HasPiece(plan.pieces, PagePiece::Kind::kPayload)) return refuse(RunRefusal::kTemplateWithoutPayload);
  if (!HasPiece(plan.pieces, PagePiece::Kind::kCredentialTable)) return refuse(RunRefusal::kTemplateWithoutAccounts);
  return plan;
}

}  // namespace quorvel

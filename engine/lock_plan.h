// What a lock run settles before it touches a file: where it works and
// with what (its environment), the template and the format it writes, the
// accounts of every page, and the refusals that end a run before it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset_selection.h"
#include "engine/backup_place.h"
#include "engine/credential_table.h"
#include "engine/page_template.h"
#include "engine/project_data.h"
#include "engine/run_host.h"
#include "engine/strong_format.h"
#include "platform/file_env.h"

namespace quorvel {

struct LockEnvironment {
  // The full path of the template the pages are made from, as the front end
  // chose it for the project; "" (the run refuses to start) when the
  // project names no usable template.
  std::string templatePath;
  // Where backups go (with the backup option on): beside each file unless
  // a backup folder is set.
  BackupPlace backups;
  // The file layer the run works through; null for the local file system.
  platform::FileEnv* files = nullptr;
  // Threads that read, cipher and encode files: 0 for one per core, 1 for
  // all the work on the thread that calls the run.
  std::size_t threads = 0;
  // The keys of the share links the pages list, each an account of its
  // own with no password; strong pages only.
  std::vector<strong::Key> shareLinks;
  // A run that protects the site's assets: its strong pages under the
  // site's roots carry the site key (see strong::SiteAccess). Pages of the
  // default format never do.
  std::optional<asset::AssetSite> site;
};

// The format a lock run of `project` writes with a template of the text
// `templateText`: strong when the options ask for it and the template has
// the "%bstrong" placeholder its script needs, else compatible.
FormatReport PageFormatFor(const CProjectData& project, std::string_view templateText);

// The same for the template a lock run would read now; when it cannot be
// read (the run would refuse to start), the format the options ask for.
FormatReport PlannedPageFormat(const CProjectData& project, const LockEnvironment& environment);

// What a run of strong pages needs before its first file: the accounts
// whose keys it derives, and the iterations.
struct StrongPlan {
  std::vector<strong::StrongAccounts::Credentials> accounts;
  std::vector<strong::Key> links;
  std::uint32_t iterations = strong::kDefaultIterations;
};

// Everything every page of a run is made of.
struct LockPlan {
  FormatReport format;
  std::vector<PagePiece> pieces;  // the template, cut at its placeholders
  CredentialAccounts accounts;    // the compatible format's table
  std::optional<StrongPlan> strong;  // for strong pages
};

// The plan of a lock run of `project`, reading its template through `env`;
// nothing, with `refusal` set, when the run cannot start: the template
// cannot be read or lacks a placeholder, the iterations are out of range,
// share links with pages of the default format, or accounts the table
// cannot hold (CredentialAccounts::Prepare).
std::optional<LockPlan> PlanLock(const CProjectData& project, const LockEnvironment& environment,
                                 platform::FileEnv& env, RefusalReport& refusal);

}  // namespace quorvel

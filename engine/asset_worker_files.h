// The service worker script a lock run with assets writes beside its pages:
// one copy at the root of each locked folder that holds a page of the run,
// from where the pages register it after a login. The runs that put files
// back remove it again once no protected asset is left for it to serve.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/asset_selection.h"
#include "engine/project_data.h"
#include "engine/run_host.h"
#include "platform/file_env.h"

namespace quorvel {

// Copies `site.workerScript` (as the front end found it beside the
// templates) to the root of each of `site.roots` that holds one of
// `pages`; false with `refusal` set when it cannot be read or a copy
// cannot be written. A copy is written whole or not at all.
bool WriteAssetWorkers(platform::FileEnv& env, const asset::AssetSite& site, const std::vector<FileItem>& pages,
                       RefusalReport& refusal);

}  // namespace quorvel

namespace quorvel::asset {

// Whether `script` (its start is enough) is the worker script lock runs
// write: it opens with the comment of the script beside the templates, which
// a file of the user's own of that name does not.
bool IsOurWorkerScript(std::string_view script);

struct WorkerCleanup {
  std::vector<std::string> removed;  // scripts removed
  std::vector<std::string> failed;   // spent scripts that could not be removed
};

// For the files at `putBack` (absolute paths of pages and assets a run put
// back): looks for the innermost worker script of ours in each one's
// folder or a folder above it, and removes each script whose folder tree
// holds no protected asset any more. A file at `putBack` counts as put
// back without being read; a folder that cannot be listed, or a file that
// cannot be read, keeps the script. Pages (".htm", ".html") are never
// assets; symbolic links are not followed.
WorkerCleanup RemoveSpentWorkers(platform::FileEnv& env, const std::vector<std::string>& putBack);

}  // namespace quorvel::asset

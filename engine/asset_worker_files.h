// The service worker script a lock run with assets writes beside its pages:
// one copy at the root of each locked folder that holds a page of the run,
// from where the pages register it after a login.
#pragma once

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

// What a site folder may hold beside its protected pages that gives their
// content away once published: a search index built from the unprotected
// text (Sphinx's searchindex.js and _sources/, MkDocs' search_index.json,
// lunr indexes).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/asset_selection.h"

namespace quorvel {

// The search indexes in the folders of `files` and in the folders above
// them up to the folder all of them share, sorted and each named once.
std::vector<std::string> FindSearchIndexes(const std::vector<std::string>& files);

// Whether the search index (a file or a folder) at `path` is protected by
// a run with `site` that left `protectedAssets` encrypted: the index is one
// of them, or every file of the folder is, none of it kept public.
bool IndexProtected(const std::string& path, const asset::AssetSite& site,
                    const std::set<std::string>& protectedAssets);

}  // namespace quorvel

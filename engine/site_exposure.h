// What a site folder may hold beside its protected pages that gives their
// content away once published: a search index built from the unprotected
// text (Sphinx's searchindex.js and _sources/, MkDocs' search_index.json,
// lunr indexes).
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The search indexes in the folders of `files` and in the folders above
// them up to the folder all of them share, sorted and each named once.
std::vector<std::string> FindSearchIndexes(const std::vector<std::string>& files);

}  // namespace quorvel

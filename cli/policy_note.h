// What quorvel-cli lock prints after a run for sites that serve a
// Content-Security-Policy: the hashes of the pages' script and style and a
// ready header line, or a note when the template gives each page hashes of
// its own.
#pragma once

#include <cstdio>
#include <string>

#include "engine/project_data.h"

namespace quorvel::cli {

// For the template the run used (its full path `templatePath`, cut with the
// project's options); prints nothing when it cannot be read any more.
void PrintContentPolicy(const CProjectData& project, const std::string& templatePath, std::FILE* out,
                        std::FILE* notes);

}  // namespace quorvel::cli

// A check for code that replaces one whole file through a FileEnv (settings,
// user lists, project files): whatever call of the file layer fails, or
// stops everything as a crash would, the file is afterwards either the old
// one whole, with the write reported as failed, or the new one whole, with
// the write reported as done.
#pragma once

#include <functional>
#include <string>

#include "platform/file_env.h"

namespace quorvel::testing {

// `write` replaces the existing file `path` through the env it is given and
// says whether it did. It is run once without faults, then once per call it
// made with that call failing, and once more with it crashing; the old file
// is put back before each run. Failing calls that create, write, flush or
// rename the new file must be reported; a failed write leaves no staging
// file behind.
void ExpectEveryFaultKeepsAWholeFile(const std::string& path,
                                     const std::function<bool(platform::FileEnv& env)>& write);

}  // namespace quorvel::testing

// Hidden staging files: a run writes each new page or backup copy into a
// file of its own beside the target, and only puts it in place once it is
// complete. A staging file is locked (flock) while its run holds it, so a
// later run can tell the leftovers of an interrupted run from files that a
// run going on at the same time still needs, and remove only the former.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_env.h"

namespace quorvel::platform {

struct StagingFile {
  std::string path;
  std::unique_ptr<WritableFile> file;  // open and locked
  FileStatus status;                   // as created
};

// A new staging file name in the folder of `target` (nothing is created):
// for moving a file out of the way under a name the next run cleans up.
std::string StagingNameFor(const std::string& target);

// Creates and locks a new staging file in the folder of `target`, with the
// permission bits `mode` and (where we may) the owner `uid`/`gid`. Its name
// is ".<start of the target's name>.<10 random letters>.quorvel-tmp", short
// enough for any target name the file system allows.
Status CreateStagingFile(FileEnv& env, const std::string& target, std::uint32_t mode, std::uint32_t uid,
                         std::uint32_t gid, StagingFile* staging);

// Whether `name` (no folder) is the name of one of our staging files.
bool IsStagingFileName(std::string_view name);

// Removes the staging files in `folder` that no run holds any more: ours by
// name, regular files, and not locked. Returns how many were removed.
int RemoveStaleStagingFiles(FileEnv& env, const std::string& folder);

}  // namespace quorvel::platform

// Hidden staging files, the one way a file is written without ever being
// left half-written: the new content goes into a file of its own beside the
// target and is put in place only once it is complete. Runs stage each new
// page or backup copy so; ReplaceFile does it for a whole file in one call
// (settings, user lists, project files, links files). A staging file is
// locked (flock) while its writer holds it, so a later run can tell the
// leftovers of an interrupted one from files that a run going on at the
// same time still needs, and remove only the former.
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

// How ReplaceFile chooses the permission bits of the file it writes.
enum class ReplaceMode {
  // An existing file keeps its bits and, where we may give it, its owner;
  // a new one gets the bits given.
  kKeepExisting,
  // The file gets the bits given whatever it replaces: a file of secrets.
  kAlwaysThis,
};

// Replaces (or creates) `path` with `bytes` so that it is always either the
// old file or the whole new one: the bytes go into a staging file beside
// it, are flushed to disk, and the staging file is renamed over `path`;
// then the folder is flushed. Any failure before the rename (a folder at
// `path`: EISDIR) leaves `path` as it was, removes the staging file and is
// reported with the step that failed. The bits are `mode`, or those of the
// file replaced (see ReplaceMode).
Status ReplaceFile(FileEnv& env, const std::string& path, std::string_view bytes, std::uint32_t mode,
                   ReplaceMode how);

// Whether `name` (no folder) is the name of one of our staging files.
bool IsStagingFileName(std::string_view name);

// Removes the staging files in `folder` that no run holds any more: ours by
// name, regular files, and not locked. Returns how many were removed.
int RemoveStaleStagingFiles(FileEnv& env, const std::string& folder);

}  // namespace quorvel::platform

#include "platform/staging_files.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_system.h"
#include "platform/secure_random.h"

namespace quorvel::platform {
namespace {

constexpr std::string_view kSuffix = ".quorvel-tmp";
constexpr std::size_t kRandomLength = 10;
// Room left for the dot, the random part and the suffix within the 255
// bytes a name may have.
constexpr std::size_t kMaxNameStart = 200;

bool IsAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// At most `limit` bytes of `name`, not cutting a UTF-8 character in two.
std::string_view StartOf(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return name;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

}  // namespace

std::string StagingNameFor(const std::string& target) {
  return FolderOf(target) + "." + std::string(StartOf(BaseName(target), kMaxNameStart)) + "." +
         RandomAlphanumeric(static_cast<int>(kRandomLength)) + std::string(kSuffix);
}

Status CreateStagingFile(FileEnv& env, const std::string& target, std::uint32_t mode, std::uint32_t uid,
                         std::uint32_t gid, StagingFile* staging) {
  Status status;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = StagingNameFor(target);
    std::unique_ptr<WritableFile> file;
    status = env.CreateNew(path, &file);
    if (status.code() == EEXIST) continue;
    if (!status.ok()) return status;
    // The lock tells other runs the file is in use. A run cleaning up may
    // take the file between its creation and our lock, and then removes
    // it: we take another name. Once we hold the lock it is ours. Where the
    // file system has no locks the file simply goes unlocked.
    status = file->TryLock();
    if (status.code() == EWOULDBLOCK) continue;
    FileStatus created;
    status = file->Stat(&created);
    if (status.ok() && created.links == 0) continue;
    if (status.ok()) status = file->SetPermissions(mode, uid, gid);
    if (!status.ok()) {
      file.reset();
      (void)env.Unlink(path);
      return status;
    }
    staging->path = std::move(path);
    staging->file = std::move(file);
    staging->status = created;
    return {};
  }
  return status;
}

Status ReplaceFile(FileEnv& env, const std::string& path, std::string_view bytes, std::uint32_t mode,
                   ReplaceMode how) {
  FileStatus existing;
  const Status lookup = env.Lookup(path, &existing);
  // Unsure what is there, we could widen who may read it.
  if (!lookup.ok() && lookup.code() != ENOENT) return lookup.During("cannot look up " + path);
  const bool found = lookup.ok();
  if (found && existing.kind == FileKind::kDirectory) return Status::Error(EISDIR, "cannot replace " + path);
  const bool keep = how == ReplaceMode::kKeepExisting && found && existing.kind == FileKind::kRegular;
  StagingFile staging;
  Status status = CreateStagingFile(env, path, keep ? existing.mode : mode, keep ? existing.uid : ::geteuid(),
                                    keep ? existing.gid : ::getegid(), &staging);
  if (!status.ok()) return status.During("cannot create a new file beside " + path);
  status = staging.file->Append(bytes.data(), bytes.size()).During("cannot write " + path);
  if (status.ok()) status = staging.file->Sync().During("cannot flush " + path + " to disk");
  // Renamed while still open and locked, so no cleaner can take it first.
  if (status.ok()) status = env.Rename(staging.path, path).During("cannot put the new " + path + " in place");
  if (!status.ok()) {
    staging.file.reset();
    (void)env.Unlink(staging.path);
    return status;
  }
  // The new content is in place; a failed flush of the folder may only
  // lose the new name in a power cut, which leaves the old file.
  // The data was flushed before the rename: closing has nothing left to
  // report.
  (void)env.SyncFolder(FolderOf(path));
  return {};
}

bool IsStagingFileName(std::string_view name) {
  // "." + start + "." + random + suffix, the start at least one byte.
  const std::size_t fixed = 1 + 1 + 1 + kRandomLength + kSuffix.size();
  if (name.size() < fixed || name[0] != '.') return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  std::string_view random = name.substr(name.size() - kSuffix.size() - kRandomLength, kRandomLength);
  for (char c : random)
    if (!IsAlphanumeric(c)) return false;
  return name[name.size() - kSuffix.size() - kRandomLength - 1] == '.';
}

int RemoveStaleStagingFiles(FileEnv& env, const std::string& folder) {
  std::vector<std::string> names;
  if (!env.ListFolder(folder, &names).ok()) return 0;
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  int removed = 0;
  for (const std::string& name : names) {
    if (!IsStagingFileName(name)) continue;
    const std::string path = prefix + name;
    FileStatus before;
    if (!env.Lookup(path, &before).ok() || before.kind != FileKind::kRegular) continue;
    std::unique_ptr<ReadableFile> file;
    if (!env.OpenForReading(path, &file).ok()) continue;
    // Locked: a run still holds it.
    if (!file->TryLock().ok()) continue;
    FileStatus opened;
    if (!file->Stat(&opened).ok() || !opened.SameFileAs(before)) continue;
    if (env.Unlink(path).ok()) ++removed;
  }
  return removed;
}

}  // namespace quorvel::platform

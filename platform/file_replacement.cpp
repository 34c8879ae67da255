/*
 * Creates a hidden temporary file beside a target with the target's permission bits (and, when
 * running as root, its owner), for the caller to fill before Commit flushes it and renames it over
 * the target. ok() rests on tempPath_ being non-empty, which the constructor sets only after the
 * bits are applied and the descriptor is closed. The destructor deletes the temporary file unless
 * a Commit succeeded.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/secure_random.h"
#include "platform/temp_file.h"

namespace quorvel::platform {
namespace {

// Reopens the file by path and fsyncs it; the close is still attempted when fsync fails, and
// either failure gives false.
bool FlushFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FdGuard guard(fd);
  bool ok = ::fsync(fd) == 0;
  return guard.Close() && ok;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target, mode_t newFileMode) : target_(target) {
  struct stat existing {};
  // Only an existing regular file counts as replaced; a missing target or a folder, device or pipe
  // falls back to newFileMode.
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // Keeps the permission, setuid, setgid and sticky bits and drops the type bits, e.g. st_mode
  // 0100640 gives 0640.
  const mode_t mode = replacing ? (existing.st_mode & 07777) : newFileMode;
  // With FolderOf keeping its '/', "/data/a.db" gives "/data/.a.db." followed by ten random
  // characters and ".tmp".
  const std::string stem = FolderOf(target) + "." + BaseName(target) + ".";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = stem + RandomAlphanumeric(10) + ".tmp";
    // Created readable by its owner only; the final bits are set before any
    // content is written, so no one else can open it in between.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A name collision tries a fresh random name; after 16 collisions tempPath_ stays empty and
      // ok() is false.
      if (errno == EEXIST) continue;
      return;
    }
    FdGuard guard(fd);
    // Only root may give a file away; a failed chown is ignored and the file keeps our owner.
    if (replacing && ::geteuid() == 0) (void)!::fchown(fd, existing.st_uid, existing.st_gid);
    if (::fchmod(fd, mode) != 0 || !guard.Close()) {
      ::unlink(temp.c_str());
      return;
    }
    tempPath_ = std::move(temp);
    return;
  }
}

FileReplacement::~FileReplacement() {
  // Removes the temporary file after a failed or skipped Commit.
  if (ok() && !committed_) ::unlink(tempPath_.c_str());
}

bool FileReplacement::Commit() {
  // A second Commit after success returns false.
  if (!ok() || committed_) return false;
  if (!FlushFile(tempPath_) || !RenameFile(tempPath_, target_)) return false;
  committed_ = true;
  return true;
}

}  // namespace quorvel::platform

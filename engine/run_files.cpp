#include "engine/run_files.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace quorvel {
namespace {

// How long a run waits for another to release a file before giving up on it.
constexpr auto kLockWait = std::chrono::seconds(60);
constexpr auto kLockPoll = std::chrono::milliseconds(20);
// A file replaced again and again while we try to open it is left alone.
constexpr int kOpenAttempts = 8;

}  // namespace

bool NoRenameNoReplace(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

bool NoHardLinks(int code) {
  return code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EMLINK || code == EXDEV;
}

platform::Status PublishNew(platform::FileEnv& env, const std::string& staging, const std::string& target) {
  platform::Status status = env.RenameNoReplace(staging, target);
  if (!NoRenameNoReplace(status.code())) return status;
  status = env.Link(staging, target);
  if (status.ok()) {
    (void)env.Unlink(staging);
    return status;
  }
  if (!NoHardLinks(status.code())) return status;
  // Neither is possible here; look first. Another program creating the
  // same name in between is the one case this cannot rule out.
  platform::FileStatus found;
  status = env.Lookup(target, &found);
  if (status.ok()) return platform::Status::Error(EEXIST);
  if (status.code() != ENOENT) return status;
  return env.Rename(staging, target);
}

std::string Because(const std::string& what, const platform::Status& status) {
  return what + " (" + status.Text() + ")";
}

std::string WhatItIs(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::kDirectory: return "is a folder";
    case platform::FileKind::kSymlink: return "is a symbolic link";
    default: return "is not a regular file";
  }
}

std::string NotARegularFileReason(platform::FileKind kind) { return "it " + WhatItIs(kind); }

std::string NameOf(const std::string& path) { return platform::BaseName(path); }

namespace {

// With `wait` false, a lock held by another run gives kBusy at once.
OpenLockedResult OpenLockedFile(platform::FileEnv& env, const std::string& path, LockedFile* opened,
                                std::string* reason, bool wait, const std::function<void()>& beforeWait,
                                const std::function<bool()>& cancelRequested) {
  bool waited = false;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    platform::FileStatus found;
    platform::Status status = env.Lookup(path, &found);
    if (!status.ok()) {
      *reason = status.code() == ENOENT ? "the file does not exist" : Because("cannot look the file up", status);
      return OpenLockedResult::kFailed;
    }
    if (found.kind == platform::FileKind::kOther) {
      *reason = kSpecialFileReason;
      return OpenLockedResult::kSpecialFile;
    }
    if (found.kind != platform::FileKind::kRegular) {
      *reason = NotARegularFileReason(found.kind);
      return OpenLockedResult::kFailed;
    }
    std::unique_ptr<platform::ReadableFile> file;
    status = env.OpenForReading(path, &file);
    if (status.code() == ENOENT || status.code() == ELOOP) continue;  // replaced meanwhile: look again
    if (!status.ok()) {
      *reason = Because("cannot open the file", status);
      return OpenLockedResult::kFailed;
    }
    status = file->TryLock();
    if (status.code() == EWOULDBLOCK && !wait) return OpenLockedResult::kBusy;
    if (status.code() == EWOULDBLOCK) {
      if (!waited) {
        beforeWait();
        waited = true;
      }
      const auto giveUp = std::chrono::steady_clock::now() + kLockWait;
      while (status.code() == EWOULDBLOCK) {
        if (cancelRequested()) return OpenLockedResult::kCancelled;
        if (std::chrono::steady_clock::now() > giveUp) {
          *reason = "the file is in use by another run";
          return OpenLockedResult::kFailed;
        }
        std::this_thread::sleep_for(kLockPoll);
        status = file->TryLock();
      }
    }
    // Any other failure means the file system keeps no locks; the checks
    // as a page replaces a file still hold there.
    const bool unlocked = !status.ok();
    platform::FileStatus mine;
    status = file->Stat(&mine);
    if (!status.ok()) {
      *reason = Because("cannot read the file", status);
      return OpenLockedResult::kFailed;
    }
    // The file may have been replaced while we waited for its lock: the
    // lock counts only if `path` still names the file we hold.
    platform::FileStatus now;
    if (!env.Lookup(path, &now).ok() || !now.SameFileAs(mine)) continue;
    if (mine.kind != platform::FileKind::kRegular) {
      *reason = NotARegularFileReason(mine.kind);
      return OpenLockedResult::kFailed;
    }
    opened->file = std::move(file);
    opened->status = mine;
    opened->unlocked = unlocked;
    return OpenLockedResult::kOpened;
  }
  *reason = "the file kept changing while it was being opened";
  return OpenLockedResult::kFailed;
}

}  // namespace

OpenLockedResult OpenLocked(platform::FileEnv& env, const std::string& path, LockedFile* opened,
                            std::string* reason, const std::function<void()>& beforeWait,
                            const std::function<bool()>& cancelRequested) {
  return OpenLockedFile(env, path, opened, reason, true, beforeWait, cancelRequested);
}

OpenLockedResult TryOpenLocked(platform::FileEnv& env, const std::string& path, LockedFile* opened,
                               std::string* reason) {
  return OpenLockedFile(env, path, opened, reason, false, {}, {});
}

platform::Status SameContents(platform::FileEnv& env, const std::string& path, platform::ReadableFile& file,
                              std::uint64_t size, bool* same) {
  *same = false;
  std::unique_ptr<platform::ReadableFile> other;
  platform::Status status = env.OpenForReading(path, &other);
  if (!status.ok()) return status;
  platform::FileStatus otherStatus;
  status = other->Stat(&otherStatus);
  if (!status.ok()) return status;
  if (otherStatus.kind != platform::FileKind::kRegular || otherStatus.size != size) return {};
  constexpr std::size_t kChunk = 64 << 10;
  std::vector<char> mine(kChunk), theirs(kChunk);
  for (std::uint64_t offset = 0;;) {
    std::size_t gotMine = 0, gotTheirs = 0;
    status = file.ReadAt(offset, mine.data(), kChunk, &gotMine);
    if (!status.ok()) return status;
    // Reads of a regular file come back whole except at its end.
    for (std::size_t filled = 0; filled < gotMine; filled += gotTheirs) {
      status = other->ReadAt(offset + filled, theirs.data() + filled, gotMine - filled, &gotTheirs);
      if (!status.ok()) return status;
      if (gotTheirs == 0) return {};
    }
    if (gotMine == 0) {
      std::size_t extra = 0;
      status = other->ReadAt(offset, theirs.data(), 1, &extra);
      if (!status.ok()) return status;
      *same = extra == 0;
      return {};
    }
    if (std::memcmp(mine.data(), theirs.data(), gotMine) != 0) return {};
    offset += gotMine;
  }
}

}  // namespace quorvel

// File steps that lock and unlock runs share: opening a file under its
// advisory lock (so two runs never work on one file at once), comparing a
// file with a backup, and the reasons a file was not done.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/file_env.h"

namespace quorvel {

struct LockedFile {
  std::unique_ptr<platform::ReadableFile> file;  // holds the advisory lock
  platform::FileStatus status;                   // of the opened file
  // The file system refused the lock (ENOLCK, as on a network share
  // without its lock service): another run may be on the file at the same
  // time, and only the checks as pages are put in place keep them apart.
  bool unlocked = false;
};

enum class OpenLockedResult {
  kOpened,
  kFailed,
  kCancelled,
  kSpecialFile,  // a pipe, device or socket: nothing to open; `reason` says so
  kBusy,  // TryOpenLocked only: another run holds the file's lock
};

// Opens the regular file at `path` and takes its advisory lock, making sure
// the lock is on the file that `path` names now. While another run holds
// the lock, calls `beforeWait` once (the caller releases what it holds, so
// two waiting runs never wait for each other) and waits, asking
// `cancelRequested` as it goes. On kFailed, `reason` says why.
OpenLockedResult OpenLocked(platform::FileEnv& env, const std::string& path, LockedFile* opened,
                            std::string* reason, const std::function<void()>& beforeWait,
                            const std::function<bool()>& cancelRequested);

// OpenLocked without waiting: kBusy, with nothing kept open, while another
// run holds the lock.
OpenLockedResult TryOpenLocked(platform::FileEnv& env, const std::string& path, LockedFile* opened,
                               std::string* reason);

// Whether the file at `path` holds the same bytes as `file` (of `size`).
platform::Status SameContents(platform::FileEnv& env, const std::string& path, platform::ReadableFile& file,
                              std::uint64_t size, bool* same);

// The file system cannot give a file a second name (hard link).
bool NoHardLinks(int code);

// The file system cannot refuse an existing target in a rename.
bool NoRenameNoReplace(int code);

// Moves the complete new file `staging` to `target`, never replacing a
// file that is there. EEXIST when one is.
platform::Status PublishNew(platform::FileEnv& env, const std::string& staging, const std::string& target);

// "<what> (<system's text>)", e.g. "cannot write the page (No space left on device)".
std::string Because(const std::string& what, const platform::Status& status);

// What a file that is not a regular file is: "is a folder", "is a
// symbolic link", "is not a regular file".
std::string WhatItIs(platform::FileKind kind);
// "it " + WhatItIs(kind).
std::string NotARegularFileReason(platform::FileKind kind);

// Why a pipe, device or socket is skipped: it holds no page to protect.
inline constexpr const char* kSpecialFileReason = "it is a pipe, device or socket, not a file";

// The name of `path` without its folder, for messages.
std::string NameOf(const std::string& path);

}  // namespace quorvel

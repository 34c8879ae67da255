// The whole working state of the tool: which files to protect, who may open
// them (a list of accounts, or one shared password) and how the protected
// pages behave. The wizard pages edit it, lock and unlock runs read it, and a
// project file saves and restores it. It holds no page content; its secrets
// are the passwords, the keys stretched from them and the keys of its share
// links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/asset_selection.h"
#include "engine/share_links.h"

namespace quorvel {

// One row of a file list.
struct FileItem {
  std::string fileName;  // "FileName": name with extension, no folder
  std::string sizeText;  // "Size": "%d KB", empty when the file was not found
  std::string path;      // "Path": the full path

  bool operator==(const FileItem&) const = default;
};

// One account.
struct UserItem {
  std::string userId;    // "UserID", compared exactly
  std::string password;  // "Password"
  std::string email;     // "E-mail", kept, never used by the engine
  std::string notes;     // "Notes", kept, never used by the engine

  bool operator==(const UserItem&) const = default;
};

struct LockOptions {
  bool sessionCookies = false;
  bool doubleByte = false;
  bool backupFiles = true;
  bool redirect = false;
  std::string redirectUrl;         // at most kMaxRedirectUrl characters
  std::string templateName;        // at most kMaxTemplateName characters
  std::string singleTemplateName;  // at most kMaxTemplateName characters
  // Pages in the strong format (AES-256-GCM, keys derived with PBKDF2);
  // off, the compatible format, which keeps casual visitors out only.
  bool strongFormat = true;
  // PBKDF2 iterations of strong pages; 0 means the default.
  std::uint32_t strongIterations = 0;
  // Where backups go: a folder outside the site, each backup at its file's
  // whole path below it (see BackupPlace); empty, beside each file.
  std::string backupFolder;
  // Protect the site's other files too (images, styles, scripts,
  // downloads): strong pages only. The window takes the folders that hold
  // the pages as the site (asset::SiteRootsOf).
  bool protectAssets = false;
  // Patterns of files kept public besides the defaults, as typed: globs
  // separated by white space or commas (asset::SplitPublicPatterns).
  std::string publicFiles;
  // Bytes each strong page may grow by from the encrypted copies of the
  // assets it shows, embedded for opening from files (AssetSite::embedBudget).
  std::uint64_t embedBudget = asset::kDefaultEmbedBudget;

  bool operator==(const LockOptions&) const = default;
};

inline constexpr std::size_t kMaxSinglePassword = 255;
inline constexpr std::size_t kMaxRedirectUrl = 255;
inline constexpr std::size_t kMaxTemplateName = 63;
// The key that wraps the content key is the password written twice, and the
// cipher takes keys of at most 256 bytes.
inline constexpr std::size_t kMaxPasswordBytes = 128;

class CProjectData {
 public:
  std::vector<FileItem> files;
  std::vector<UserItem> users;
  bool singlePasswordMode = false;
  std::string singlePassword;
  LockOptions options;
  // Share links the pages list (strong pages only), in the order added.
  std::vector<ShareLink> shareLinks;
  // Stretched keys of the strong format from the last lock run, saved with
  // the project: a project file holds the passwords they come from anyway.
  strong::KeptKeys keptKeys;
  std::vector<FileItem> lockedFiles;  // rows of the last lock run, never saved
};

// "%d KB" with floor(size / 1024) + 1: an empty file shows "1 KB".
std::string SizeText(std::uint64_t sizeInBytes);

// A FileItem for `path` as found on disk now: name, size text and path.
// The size text is empty when nothing is found there.
FileItem MakeFileItem(const std::string& path);

}  // namespace quorvel

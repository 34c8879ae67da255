// The work a lock run does on one file before the file's group is
// committed: opening the file under its lock and checking it, its page's
// place and its backup; creating its staging files; writing its page into
// them. None of it needs the run's host or its other files, so a worker
// thread may do it ahead of the file's turn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset_embedding.h"
#include "engine/asset_selection.h"
#include "engine/backup_place.h"
#include "engine/credential_table.h"
#include "engine/group_commit.h"
#include "engine/page_template.h"
#include "engine/page_writer.h"
#include "engine/run_host.h"
#include "engine/strong_format.h"
#include "platform/file_env.h"

namespace quorvel {

// The names one file of a lock run reads and writes.
struct LockNames {
  std::string path;        // the file
  std::string outputPath;  // its page: the file itself, or "<text file>.htm"
  std::string backupPath;
  // An asset of the site (asset_format.h): encrypted in place, whatever
  // its name, under the run's site key.
  bool asset = false;
};

// The largest page whose own assets are embedded in it: finding them reads
// the page whole.
inline constexpr std::uint64_t kMostEmbeddingPageBytes = 64 << 20;

// Why an asset is not locked: it is protected already, under a site key
// other than the run's.
inline constexpr const char* kAssetOfAnotherRun =
    "it is protected already, by another lock run: unlock that run's files first";

// What opening and checking a file came to.
struct StageResult {
  enum class Kind {
    kStaged,   // `page` holds its staging files, its page still to write
    kSettled,  // `outcome` is final (failed, skipped, already protected, cancelled)
    kBusy,     // opened without waiting: another run holds the file
  };
  Kind kind = Kind::kSettled;
  FileOutcome outcome = FileOutcome::kFailed;
  std::string reason;
  std::unique_ptr<StagedPage> page;
  std::optional<std::uint64_t> size;  // of the file, once opened
  bool unlocked = false;              // the file system refused the file's lock
};

// How a file is opened when another run holds it.
struct WaitForFile {
  std::function<void()> beforeWait;  // releases what the caller holds, once, before waiting
  std::function<bool()> cancelled;   // asked while waiting
};

class PageStager {
 public:
  struct Setup {
    platform::FileEnv& env;
    const BackupPlace& backups;
    bool backupFiles = false;  // keep a backup of each file
    bool doubleByte = false;   // rewrite pages as ASCII from their charset
    const std::vector<PagePiece>& pieces;
    const CredentialAccounts& accounts;  // the compatible format's
    bool strong = false;                 // pages of the strong format
    // A run that protects assets: each strong page under one of its roots
    // carries the site key and the path of its root's worker script, and
    // the assets are encrypted under the site key.
    const asset::AssetSite* site = nullptr;
  };
  explicit PageStager(const Setup& setup)
      : setup_(setup), embedder_(setup.site ? std::make_shared<asset::PageEmbedder>(*setup.site) : nullptr) {}

  // The strong format's account keys, once derived.
  void SetStrongAccounts(const strong::StrongAccounts* accounts) { strongAccounts_ = accounts; }

  // Opens and checks the file, and creates its staging files. With
  // `wait` null it does not wait for a file another run holds (kBusy).
  StageResult Stage(const LockNames& names, const WaitForFile* wait) const;
  // Writes the page of a staged file (and its backup copy, if it makes one).
  PageWriteResult WritePage(StagedPage& page, PageBuffers& buffers) const;

 private:
  Setup setup_;
  std::shared_ptr<const asset::PageEmbedder> embedder_;
  const strong::StrongAccounts* strongAccounts_ = nullptr;
};

}  // namespace quorvel

/*
 * Puts the worker script at the locked roots a run's pages live in, and later removes scripts that
 * no longer guard anything. A script counts as ours only when it starts with kWorkerOpening.
 * RemoveSpentWorkers climbs from each put-back file's folder to the innermost such script, caching
 * the answer per folder. It then removes a script only when MayHoldProtectedAssets finds nothing
 * left in its tree besides the put-back paths.
 */
#include "engine/asset_worker_files.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "engine/asset_format.h"
#include "engine/folder_scan.h"
#include "engine/run_files.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "platform/temp_file.h"

namespace quorvel {

using platform::FileEnv;
using platform::FileStatus;

bool WriteAssetWorkers(FileEnv& env, const asset::AssetSite& site, const std::vector<FileItem>& pages,
                       RefusalReport& refusal) {
  const std::string& source = site.workerScript;
  auto refuse = [&](const std::string& path, std::string reason) {
    refusal = {RunRefusal::kAssetWorkerUnwritable, std::nullopt, 0, path, std::move(reason)};
    return false;
  };
  std::unique_ptr<platform::ReadableFile> file;
  FileStatus status;
  std::string script;
  platform::Status read = env.OpenForReading(source, &file);
  if (read.ok()) read = file->Stat(&status);
  // The script is read whole, once, at the size Stat reports, then reused for every root.
  if (read.ok()) read = platform::ReadFront(*file, static_cast<std::size_t>(status.size), script);
  if (!read.ok()) return refuse(source, Because("cannot read it", read));
  for (std::string root : site.roots) {
    root = platform::AbsolutePath(root);
    if (root.empty() || root.back() != '/') root += '/';
    // The root keeps its trailing '/', so a root "/site" does not claim a page in "/site2/". Roots
    // holding none of the pages get no script.
    if (std::none_of(pages.begin(), pages.end(),
                     [&](const FileItem& page) { return platform::AbsolutePath(page.path).starts_with(root); }))
      continue;
    const std::string target = root + std::string(asset::kWorkerFileName);
    // The first write that fails stops the loop; copies already written at earlier roots stay.
    if (platform::Status written = platform::ReplaceFile(env, target, script, platform::DefaultFileMode(),
                                                         platform::ReplaceMode::kKeepExisting);
        !written.ok())
      return refuse(target, written.Text());
  }
  return true;
}

}  // namespace quorvel

namespace quorvel::asset {
namespace {

using platform::FileEnv;
using platform::FileKind;
using platform::FileStatus;

// The first line of the worker script beside the templates.
constexpr std::string_view kWorkerOpening =
    "// The service worker of a locked folder: it answers the browser's requests\n";

// "/a/b/" for "/a/b/c/"; "" above the root.
std::string ParentFolder(const std::string& folder) {
  // "/" and "" have no parent; returning "" ends the upward walk in RemoveSpentWorkers.
  if (folder.size() <= 1) return {};
  return platform::FolderOf(folder.substr(0, folder.size() - 1));
}

bool IsOurWorkerAt(FileEnv& env, const std::string& path) {
  FileStatus status;
  // Anything that is not a regular file, or cannot be opened or read, counts as not ours and is
  // never removed.
  if (!env.Lookup(path, &status).ok() || status.kind != FileKind::kRegular) return false;
  std::unique_ptr<platform::ReadableFile> file;
  std::string head;
  return env.OpenForReading(path, &file).ok() && platform::ReadFront(*file, kWorkerOpening.size(), head).ok() &&
         IsOurWorkerScript(head);
}

// Whether the tree of `folder` (ending in '/') still holds a protected
// asset, or may: true as soon as one is found or something cannot be read.
bool MayHoldProtectedAssets(FileEnv& env, const std::string& folder, const std::set<std::string>& putBack) {
  std::vector<std::string> names;
  if (!env.ListFolder(folder, &names).ok()) return true;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    // Put-back paths and pages are skipped without being read.
    if (putBack.count(path) || IsPageFileName(name)) continue;
    FileStatus status;
    // When in doubt the answer is true, which keeps the script.
    if (!env.Lookup(path, &status).ok()) return true;
    if (status.kind == FileKind::kDirectory) {
      if (MayHoldProtectedAssets(env, path + "/", putBack)) return true;
      continue;
    }
    // An empty file cannot hold an asset header, so it is not opened.
    if (status.kind != FileKind::kRegular || status.size == 0) continue;
    std::unique_ptr<platform::ReadableFile> file;
    std::string head;
    // Reads at most kMaxHeaderBytes, enough for ParseHeader to decide.
    if (!env.OpenForReading(path, &file).ok() || !platform::ReadFront(*file, kMaxHeaderBytes, head).ok()) return true;
    if (IsProtectedAsset(head)) return true;
  }
  return false;
}

}  // namespace

bool IsOurWorkerScript(std::string_view script) { return script.starts_with(kWorkerOpening); }

WorkerCleanup RemoveSpentWorkers(FileEnv& env, const std::vector<std::string>& putBack) {
  WorkerCleanup cleanup;
  std::set<std::string> done;
  // Absolute paths, to match the paths MayHoldProtectedAssets builds from the scripts' folders.
  for (const std::string& path : putBack) done.insert(platform::AbsolutePath(path));
  // The innermost script of ours above each folder, by folder ("" for none).
  std::map<std::string, std::string> workerOf;
  std::set<std::string> workers;
  for (const std::string& path : done) {
    const std::string start = platform::FolderOf(path);
    // A folder already resolved by an earlier file needs no new walk.
    if (start.empty() || workerOf.count(start)) continue;
    std::vector<std::string> walked;
    std::string found;
    for (std::string folder = start; !folder.empty(); folder = ParentFolder(folder)) {
      if (auto known = workerOf.find(folder); known != workerOf.end()) {
        found = known->second;
        break;
      }
      walked.push_back(folder);
      if (const std::string script = folder + std::string(kWorkerFileName); IsOurWorkerAt(env, script)) {
        found = script;
        break;
      }
    }
    // Every folder on the walk records the result, "" when no script was found, so later files
    // sharing these ancestors stop at the cached entry.
    for (const std::string& folder : walked) workerOf[folder] = found;
    if (!found.empty()) workers.insert(found);
  }
  for (const std::string& script : workers) {
    // The put-back files are passed in so they do not count as protected, even if their bytes were
    // not re-read.
    if (MayHoldProtectedAssets(env, platform::FolderOf(script), done)) continue;
    const platform::Status removed = env.Unlink(script);
    // A script already gone (ENOENT) is reported as neither removed nor failed.
    if (removed.ok())
      cleanup.removed.push_back(script);
    else if (removed.code() != ENOENT)
      cleanup.failed.push_back(script);
  }
  return cleanup;
}

}  // namespace quorvel::asset

#include "engine/asset_worker_files.h"

#include <algorithm>
#include <memory>
#include <string>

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
  if (read.ok()) read = platform::ReadFront(*file, static_cast<std::size_t>(status.size), script);
  if (!read.ok()) return refuse(source, Because("cannot read it", read));
  for (std::string root : site.roots) {
    root = platform::AbsolutePath(root);
    if (root.empty() || root.back() != '/') root += '/';
    if (std::none_of(pages.begin(), pages.end(),
                     [&](const FileItem& page) { return platform::AbsolutePath(page.path).starts_with(root); }))
      continue;
    const std::string target = root + std::string(asset::kWorkerFileName);
    if (platform::Status written = platform::ReplaceFile(env, target, script, platform::DefaultFileMode(),
                                                         platform::ReplaceMode::kKeepExisting);
        !written.ok())
      return refuse(target, written.Text());
  }
  return true;
}

}  // namespace quorvel

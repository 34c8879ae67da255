// Protected assets and the pages that reach them, made with the engine's
// own code for the browser tests of the asset service worker:
//   browser_asset_fixture <site key, 64 hex digits> <chunk size> <file>...
//     replaces each file in place by a protected asset; its media type
//     comes from its name, as in a lock run.
//   browser_asset_fixture --pages <site key hex> <root> <templates folder>
//                         <user> <password> <keep|ask> <page>...
//     locks the pages in the strong format (the fewest iterations) for the
//     one account, each carrying the site key and the way to the worker
//     script at <root>; "keep" keeps the login for the browser session.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/asset_format.h"
#include "engine/lock_run.h"
#include "engine/project_data.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "platform/temp_file.h"

namespace {

using namespace quorvel;

bool KeyOfHex(const std::string& hex, asset::Key& key) {
  if (hex.size() != 2 * key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return true;
}

// Says nothing: the exit status tells whether every page was locked.
class QuietHost : public RunHost {
 public:
  void ReportRefusal(const RefusalReport&) override {}
  void ReportRunEnd(const RunEndReport&) override {}
};

int LockPages(int argc, char** argv) {
  asset::Key siteKey;
  if (argc < 9 || !KeyOfHex(argv[2], siteKey)) {
    std::fprintf(stderr, "usage: %s --pages <site key hex> <root> <templates> <user> <password> <keep|ask> <page>...\n",
                 argv[0]);
    return 2;
  }
  CProjectData project;
  project.users = {{argv[5], argv[6], "", ""}};
  project.options.templateName = "default.htm";
  project.options.strongFormat = true;
  project.options.strongIterations = strong::kMinIterations;
  project.options.backupFiles = false;
  project.options.sessionCookies = std::string(argv[7]) == "keep";
  for (int i = 8; i < argc; ++i) project.files.push_back(MakeFileItem(argv[i]));
  LockEnvironment environment;
  environment.templatePath = std::string(argv[4]) + "/default.htm";
  environment.site = asset::AssetSite{siteKey, {argv[3]}, {}, {}, std::string(argv[4]) + "/qv-asset-worker.js"};
  QuietHost host;
  if (RunLock(project, host, environment) == RunOutcome::kCompleted) return 0;
  std::fprintf(stderr, "the pages could not all be locked\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--pages") return LockPages(argc, argv);
  asset::Key siteKey;
  if (argc < 4 || !KeyOfHex(argv[1], siteKey)) {
    std::fprintf(stderr, "usage: %s <site key hex> <chunk size> <file>...\n", argv[0]);
    return 2;
  }
  const auto chunkSize = static_cast<std::uint32_t>(std::stoul(argv[2]));
  for (int i = 3; i < argc; ++i) {
    const std::string path = argv[i];
    const std::optional<std::string> content = platform::ReadWholeFile(path);
    if (!content) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    asset::Encoder encoder(siteKey, asset::MediaTypeFor(path), content->size(), chunkSize);
    std::string file = encoder.header();
    encoder.Add(*content, file);
    if (!encoder.Finish(file) || !platform::ReplaceFile(platform::DefaultFileEnv(), path, file,
                                                        platform::DefaultFileMode(),
                                                        platform::ReplaceMode::kKeepExisting)
                                      .ok()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

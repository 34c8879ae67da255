// Replaces files in place by protected assets, with the engine's own
// encoder, for the browser tests of the asset service worker:
//   browser_asset_fixture <site key, 64 hex digits> <chunk size> <file>...
// Each file's media type comes from its name, as in a lock run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/asset_format.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "platform/temp_file.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc < 4 || std::string(argv[1]).size() != 64) {
    std::fprintf(stderr, "usage: %s <site key hex> <chunk size> <file>...\n", argv[0]);
    return 2;
  }
  asset::Key siteKey;
  for (std::size_t i = 0; i < siteKey.size(); ++i)
    siteKey[i] = static_cast<unsigned char>(std::stoi(std::string(argv[1] + 2 * i, 2), nullptr, 16));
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

// Protected asset encryption and decryption beside one pass of OpenSSL's
// AES-256-GCM over the same bytes, and beside a plain copy of them,
// measured in the same run: the cost of the chunks (a nonce, a tag and the
// header as additional data each) over the cipher itself.
//   bench_assets [MB]   (64 by default; the median of 5 rounds)
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/asset_format.h"

namespace {

double MedianSeconds(const std::function<void()>& work) {
  std::vector<double> times;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

// One AES-256-GCM pass over `data` into `out`, with its tag.
void OnePassGcm(const unsigned char* key, const std::string& data, std::string& out) {
  unsigned char nonce[12] = {};
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, nonce);
  constexpr std::size_t kPiece = 1 << 30;
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, data.size() - at);
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()) + at, &written,
                      reinterpret_cast<const unsigned char*>(data.data()) + at, static_cast<int>(n));
  }
  EVP_EncryptFinal_ex(context, nullptr, &written);
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, out.data() + data.size());
  EVP_CIPHER_CTX_free(context);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel;
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  std::string data(megabytes << 20, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(data.data() + i, &value, 8);
  }
  const asset::Key siteKey = strong::RandomKey();

  // Encryption writes into memory kept from round to round, so that the
  // figures compare the work on the bytes, not the cost of first touching
  // fresh pages (which virtual machines make large and erratic).
  std::string copy(data.size(), '\0');
  const double copySeconds = MedianSeconds([&] { std::memcpy(copy.data(), data.data(), data.size()); });
  std::string sealed(data.size() + 16, '\0');
  const double gcmSeconds = MedianSeconds([&] { OnePassGcm(siteKey.data(), data, sealed); });
  std::string file;
  file.reserve(data.size() + (data.size() / asset::kDefaultChunkSize + 2) * asset::kTagBytes + asset::kMaxHeaderBytes);
  const double encodeSeconds = MedianSeconds([&] {
    asset::Encoder encoder(siteKey, "video/mp4", data.size());
    file.assign(encoder.header());
    encoder.Add(data, file);
    encoder.Finish(file);
  });
  // Decoding returns fresh memory; so does its reference here.
  const double freshGcmSeconds = MedianSeconds([&] {
    std::string out(data.size() + 16, '\0');
    OnePassGcm(siteKey.data(), data, out);
  });
  bool same = true;
  const double decodeSeconds = MedianSeconds([&] {
    const asset::Decoded decoded = asset::Decode(siteKey, file);
    same = same && decoded.content && *decoded.content == data;
  });
  if (!same) {
    std::fprintf(stderr, "the decoded asset differs from the original\n");
    return 1;
  }

  const double mb = static_cast<double>(data.size()) / (1 << 20);
  std::printf("%zu MB, median of 5 rounds\n", megabytes);
  std::printf("copy                   %8.0f MB/s\n", mb / copySeconds);
  std::printf("AES-256-GCM, one pass  %8.0f MB/s\n", mb / gcmSeconds);
  std::printf("asset encode           %8.0f MB/s  %.2fx the one-pass time\n", mb / encodeSeconds,
              encodeSeconds / gcmSeconds);
  std::printf("AES-256-GCM, fresh out %8.0f MB/s\n", mb / freshGcmSeconds);
  std::printf("asset decode           %8.0f MB/s  %.2fx the fresh one-pass time (checked against the original)\n",
              mb / decodeSeconds, decodeSeconds / freshGcmSeconds);
  return 0;
}

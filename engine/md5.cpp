#include "engine/md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace quorvel {
namespace {

// Fetched once: looking the algorithm up costs more than hashing a
// password.
const EVP_MD* Md5Algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return algorithm;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const EVP_MD* algorithm = Md5Algorithm();
  if (!algorithm || EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr) != 1 ||
      length != 16) {
    // Without its digest no account could be named: carrying on would
    // write pages nobody can open.
    std::fprintf(stderr, "quorvel: the cryptographic library failed (MD5)\n");
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(32, '\0');
  for (unsigned k = 0; k < 16; ++k) {
    hex[2 * k] = kHex[digest[k] >> 4];
    hex[2 * k + 1] = kHex[digest[k] & 15];
  }
  return hex;
}

}  // namespace quorvel

/*
 * Turns OpenSSL's RAND_bytes into a fill of any size and into random alphanumeric text. The text
 * draws bytes in pools and keeps only bytes below a cut-off, so each of the 62 characters is
 * equally likely.
 */
#include "platform/secure_random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quorvel::platform {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr unsigned kAlphabetSize = 62;
// 248 = 4 * 62: bytes at or above it are thrown away, so every character is
// equally likely.
constexpr unsigned kRejectFrom = 248;

}  // namespace

void FillRandomBytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // RAND_bytes takes an int count, so large requests go in pieces of at most 1 MiB.
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    if (RAND_bytes(out, chunk) != 1) {
      std::fputs("quorvel: no source of secure random numbers\n", stderr);
      // The process ends rather than return with the buffer only partly filled.
      std::abort();
    }
    out += chunk;
    size -= static_cast<std::size_t>(chunk);
  }
}

std::string RandomAlphanumeric(int length) {
  std::string text;
  if (length <= 0) return text;
  text.reserve(static_cast<std::size_t>(length));
  // About 248 of every 256 bytes are kept, so one pool of 128 usually covers a short text; longer
  // texts draw further pools.
  unsigned char pool[128];
  while (text.size() < static_cast<std::size_t>(length)) {
    FillRandomBytes(pool, sizeof pool);
    for (unsigned char byte : pool) {
      if (byte >= kRejectFrom) continue;
      // Bytes 0 to 247 cover each remainder four times; byte 70 gives 70 % 62 = 8, the character
      // '8'.
      text.push_back(kAlphabet[byte % kAlphabetSize]);
      // Stops at the wanted length, leaving the rest of the pool unused.
      if (text.size() == static_cast<std::size_t>(length)) break;
    }
  }
  return text;
}

}  // namespace quorvel::platform

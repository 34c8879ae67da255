// Random bytes and texts from the core's one cryptographic source:
// OpenSSL's RAND_bytes. Content keys, nonces, salts, share-link keys and
// generated passwords all come from here.
//
// Why RAND_bytes rather than the kernel's getrandom directly: the strong
// format draws a nonce per account for every page, thousands of small draws
// per run, and RAND_bytes serves them from a user-space generator (seeded
// and reseeded from getrandom by OpenSSL, and safe across fork) without a
// system call each; libcrypto is linked for the page formats anyway, and
// one source means one place that can fail.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::platform {

// Fills `size` bytes with cryptographically random bytes. Aborts the
// process if the source fails, because carrying on would produce guessable
// keys.
void FillRandomBytes(void* buffer, std::size_t size);

// `length` characters drawn uniformly from
// "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// empty for a length of 0 or less.
std::string RandomAlphanumeric(int length);

}  // namespace quorvel::platform

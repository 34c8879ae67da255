// What the engine's two users of OpenSSL's ciphers share (the strong
// format's cryptography and the asset format): a failure of the library
// aborts the process, because carrying on would write data under missing or
// guessable keys, and a cipher context that frees itself.
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace quorvel {

[[noreturn]] inline void CryptoFailure(const char* what) {
  std::fprintf(stderr, "quorvel: the cryptographic library failed (%s)\n", what);
  std::abort();
}

class CipherContext {
 public:
  CipherContext() : context_(EVP_CIPHER_CTX_new()) {
    if (!context_) CryptoFailure("EVP_CIPHER_CTX_new");
  }
  ~CipherContext() { EVP_CIPHER_CTX_free(context_); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* get() const { return context_; }

 private:
  EVP_CIPHER_CTX* context_;
};

}  // namespace quorvel

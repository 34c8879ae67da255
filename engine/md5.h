// MD5 message digest (RFC 1321), computed by OpenSSL's libcrypto. The
// compatible page format names accounts and checks passwords with it.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The digest of `bytes` as 32 lowercase hexadecimal characters.
std::string Md5Hex(std::string_view bytes);

}  // namespace quorvel

/*
 * Cuts each placeholder value out of a page of the test template by finding its literal prefix and
 * its terminator. OpenLockedPage builds on that result: it finds a matching account in the
 * credential table, unwraps that account's key with the password, and decrypts the payload with
 * the key. The path helpers build on QUORVEL_SOURCE_DIR, so they point into the source tree.
 */
#include "tests/support/page_reader.h"

#include "engine/credential_table.h"
#include "engine/encodings.h"
#include "engine/md5.h"

namespace quorvel::testing {
namespace {

// Returns the text between the first `before` and the next `after` that follows it. For example,
// Between("a=1;\n", "a=", ";\n") gives "1". If either marker is missing, the result is nullopt.
std::optional<std::string> Between(const std::string& text, const std::string& before, const std::string& after) {
  std::size_t start = text.find(before);
  if (start == std::string::npos) return std::nullopt;
  start += before.size();
  std::size_t end = text.find(after, start);
  if (end == std::string::npos) return std::nullopt;
  return text.substr(start, end - start);
}

}  // namespace

std::string TestTemplatesFolder() { return std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/templates/"; }

std::string TestTemplatePath(bool singlePassword) {
  return TestTemplatesFolder() + (singlePassword ? "singlepassword/default.htm" : "default.htm");
}

std::string TestFixturePath(const std::string& relativePath) {
  return std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/" + relativePath;
}

std::optional<LockedPage> ParseLockedPage(const std::string& page) {
  LockedPage parsed;
  // Every terminator includes the newline, so a placeholder whose value does not end its line in
  // the template is not found.
  auto table = Between(page, "var users = new Array(", ");\n");
  auto cookie = Between(page, "var useCookie = ", ";\n");
  auto redirect = Between(page, "var useRedirect = ", ";\n");
  auto url = Between(page, "var redirectUrl = \"", "\";\n");
  auto payload = Between(page, "var payload = \"", "\";\n");
  if (!table || !cookie || !redirect || !url || !payload) return std::nullopt;
  // Collects each double-quoted string in order and skips the text between them, such as commas
  // and spaces. An opening quote with no closing quote makes the whole page unreadable.
  for (std::size_t at = 0; at < table->size();) {
    std::size_t open = table->find('"', at);
    if (open == std::string::npos) break;
    std::size_t close = table->find('"', open + 1);
    if (close == std::string::npos) return std::nullopt;
    parsed.table.push_back(table->substr(open + 1, close - open - 1));
    at = close + 1;
  }
  parsed.useCookie = *cookie;
  parsed.useRedirect = *redirect;
  parsed.redirectUrl = *url;
  parsed.payload = *payload;
  return parsed;
}

std::optional<std::string> OpenLockedPage(const std::string& page, const std::string& userId,
                                          const std::string& password) {
  auto parsed = ParseLockedPage(page);
  // The table is read in triples: user digest, wrapped key, password digest. A length that is not
  // a multiple of 3 is refused.
  if (!parsed || parsed->table.size() % 3 != 0) return std::nullopt;
  const std::string userDigest = Md5Hex(userId);
  // The stored password digest is Md5Hex applied to the password's Md5Hex followed by
  // kCredentialSalt, so it is computed the same way here for comparison.
  const std::string passwordDigest = Md5Hex(Md5Hex(password) + std::string(kCredentialSalt));
  for (std::size_t k = 0; k < parsed->table.size(); k += 3) {
    if (parsed->table[k] != userDigest || parsed->table[k + 2] != passwordDigest) continue;
    std::string key = DecodeSixBit(parsed->table[k + 1]);
    // The key is unwrapped in place by StreamCrypt, using the password written twice as its key.
    // The unwrapped key then decrypts the payload the same way.
    std::string wrapping = password + password;
    StreamCrypt(reinterpret_cast<const unsigned char*>(wrapping.data()), wrapping.size(),
                reinterpret_cast<unsigned char*>(key.data()), key.size());
    std::string content = DecodeSixBit(parsed->payload);
    StreamCrypt(reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                reinterpret_cast<unsigned char*>(content.data()), content.size());
    return content;
  }
  // No triple matched both the user and the password.
  return std::nullopt;
}

}  // namespace quorvel::testing

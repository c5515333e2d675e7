#pragma once
// The SHA-256 of a file as lower-case hex, computed with OpenSSL rather than the engine's own
// hashing, so suites that check the cache (named by digest) do not trust the code under test.

#include <openssl/sha.h>

#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"

namespace velmor::support {

inline std::string Sha256Hex(const std::filesystem::path& file) {
  const std::string data = ReadText(file);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char c : digest) {
    hex += HEX[c >> 4];
    hex += HEX[c & 15];
  }
  return hex;
}

}  // namespace velmor::support

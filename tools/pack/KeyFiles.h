#pragma once

#include <filesystem>

namespace velmor::tools::pack {

// Writes a fresh Ed25519 key pair as hex text files (public 64 digits, secret 128 digits,
// each with one LF). The secret file is created owner-only and is never overwritten unless
// `overwrite`; its contents are never printed. Throws PackError.
class KeyFiles {
 public:
  static void Generate(const std::filesystem::path& publicKeyFile,
                       const std::filesystem::path& secretKeyFile, bool overwrite);
};

}  // namespace velmor::tools::pack

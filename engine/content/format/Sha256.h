#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine::content {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 through OpenSSL's EVP interface (which uses the CPU's SHA instructions where present).
// Incremental use: Update as often as needed, then Final once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  Digest Final();

  static Digest Of(const void* data, std::size_t size);
  static Digest Of(std::string_view bytes) { return Of(bytes.data(), bytes.size()); }

  // Lowercase hexadecimal text of a digest (64 characters).
  static std::string ToHex(const Digest& digest);
  // Parses 64 hexadecimal digits (either case); nothing for any other text.
  static std::optional<Digest> FromHex(std::string_view hex);

 private:
  void* context_;  // EVP_MD_CTX*, kept opaque so users need no OpenSSL headers
};

}  // namespace velmor::engine::content

// The web build's SHA-256: libsodium's, behind the same Sha256 class the content system uses
// everywhere (the desktop keeps its OpenSSL one, which uses the CPU's SHA instructions).

#include <sodium.h>

#include <cstdio>
#include <new>

#include "engine/content/format/Sha256.h"

namespace velmor::engine::content {

namespace {
crypto_hash_sha256_state& StateOf(void* context) {
  return *static_cast<crypto_hash_sha256_state*>(context);
}
}  // namespace

Sha256::Sha256() : context_(new crypto_hash_sha256_state) {
  crypto_hash_sha256_init(&StateOf(context_));
}

Sha256::~Sha256() { delete static_cast<crypto_hash_sha256_state*>(context_); }

void Sha256::Update(const void* data, std::size_t size) {
  crypto_hash_sha256_update(&StateOf(context_), static_cast<const unsigned char*>(data), size);
}

Digest Sha256::Final() {
  Digest digest{};
  crypto_hash_sha256_final(&StateOf(context_), digest.data());
  return digest;
}

Digest Sha256::Of(const void* data, std::size_t size) {
  Digest digest{};
  crypto_hash_sha256(digest.data(), static_cast<const unsigned char*>(data), size);
  return digest;
}

std::string Sha256::ToHex(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return text;
}

std::optional<Digest> Sha256::FromHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int hi = nibble(hex[2 * i]);
    const int lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return digest;
}

}  // namespace velmor::engine::content

// The web build's SHA-256: libsodium's, behind the same Sha256 class the content system uses
// everywhere (the desktop keeps its OpenSSL one, which uses the CPU's SHA instructions).

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/content/format/Sha256.h"
#include "engine/encoding/Encoding.h"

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

std::string Sha256::ToHex(const Digest& digest) { return engine::ToHex(digest); }

std::optional<Digest> Sha256::FromHex(std::string_view hex) {
  const auto bytes = engine::FromHex(hex, Digest().size());
  if (!bytes) return std::nullopt;
  Digest digest{};
  std::copy(bytes->begin(), bytes->end(), digest.begin());
  return digest;
}

}  // namespace velmor::engine::content

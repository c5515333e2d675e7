#include "engine/content/format/Sha256.h"

#include <openssl/evp.h>

#include <new>

#include "engine/content/format/ContentFormatError.h"

namespace velmor::engine::content {

namespace {
EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw std::bad_alloc();
  if (EVP_DigestInit_ex(Ctx(context_), EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(Ctx(context_));
    throw ContentFormatError("SHA-256: digest initialisation failed");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(Ctx(context_)); }

void Sha256::Update(const void* data, std::size_t size) {
  if (size == 0) return;
  if (EVP_DigestUpdate(Ctx(context_), data, size) != 1) {
    throw ContentFormatError("SHA-256: digest update failed");
  }
}

Digest Sha256::Final() {
  Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(Ctx(context_), out.data(), &len) != 1 || len != out.size()) {
    throw ContentFormatError("SHA-256: digest finalisation failed");
  }
  return out;
}

Digest Sha256::Of(const void* data, std::size_t size) {
  Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(data, size, out.data(), &len, EVP_sha256(), nullptr) != 1 || len != out.size()) {
    throw ContentFormatError("SHA-256: digest failed");
  }
  return out;
}

std::string Sha256::ToHex(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return out;
}

std::optional<Digest> Sha256::FromHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Digest out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(hex[2 * i]);
    const int lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace velmor::engine::content

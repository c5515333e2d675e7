/*
 * Computes SHA-256 digests through OpenSSL, either piece by piece through an owned context or in
 * one call that needs no object. Both paths share one method looked up on first use, and a library
 * failure becomes an exception, so a returned digest is complete. Hex conversion is left to the
 * encoding helpers.
 */
#include "engine/content/format/Sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <new>

#include "engine/content/format/ContentFormatError.h"
#include "engine/encoding/Encoding.h"

namespace velmor::engine::content {

namespace {
EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// The digest's implementation, looked up once: started from the built-in name, every
// initialisation would look it up again (under the library's lock, shared by every thread
// that hashes). Kept for the process's life.
const EVP_MD* Sha256Method() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // A failed fetch falls back to the built-in method, so callers need no null check.
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return md;
}
}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw std::bad_alloc();
  if (EVP_DigestInit_ex(Ctx(context_), Sha256Method(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context must be freed here.
    EVP_MD_CTX_free(Ctx(context_));
    throw ContentFormatError("SHA-256: digest initialisation failed");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(Ctx(context_)); }

void Sha256::Update(const void* data, std::size_t size) {
  // An empty piece leaves the digest as it was, and its data pointer may be null.
  if (size == 0) return;
  if (EVP_DigestUpdate(Ctx(context_), data, size) != 1) {
    throw ContentFormatError("SHA-256: digest update failed");
  }
}

Digest Sha256::Final() {
  Digest out{};
  unsigned int len = 0;
  // After this the context takes no more data without a new initialisation.
  if (EVP_DigestFinal_ex(Ctx(context_), out.data(), &len) != 1 || len != out.size()) {
    throw ContentFormatError("SHA-256: digest finalisation failed");
  }
  return out;
}

Digest Sha256::Of(const void* data, std::size_t size) {
  Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(data, size, out.data(), &len, Sha256Method(), nullptr) != 1 ||
      len != out.size()) {
    throw ContentFormatError("SHA-256: digest failed");
  }
  return out;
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

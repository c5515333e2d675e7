#include "engine/content/format/CatalogSignature.h"

#include <sodium.h>

#include <cstring>

#include "engine/content/format/ContentFormatError.h"

namespace velmor::engine::content {

namespace {

static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_SECRETKEYBYTES == 64 &&
              crypto_sign_BYTES == 64);

void EnsureSodium() {
  if (sodium_init() < 0) throw ContentFormatError("signature: libsodium failed to initialise");
}

constexpr std::size_t DOMAIN_SIZE = CatalogSignature::DOMAIN.size();

std::array<std::uint8_t, DOMAIN_SIZE + 32> Message(const Digest& digest) {
  std::array<std::uint8_t, DOMAIN_SIZE + 32> m{};
  std::memcpy(m.data(), CatalogSignature::DOMAIN.data(), DOMAIN_SIZE);
  std::memcpy(m.data() + DOMAIN_SIZE, digest.data(), digest.size());
  return m;
}

std::string_view Trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ParseHex(std::string_view text) {
  text = Trim(text);
  if (text.size() != 2 * N) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

void CatalogSignature::GenerateKeyPair(PublicKey& publicKey, SecretKey& secretKey) {
  EnsureSodium();
  crypto_sign_keypair(publicKey.data(), secretKey.data());
}

CatalogSignature::Signature CatalogSignature::Sign(const Digest& catalogDigest,
                                                   const SecretKey& secretKey) {
  EnsureSodium();
  const auto message = Message(catalogDigest);
  Signature sig{};
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secretKey.data());
  return sig;
}

bool CatalogSignature::Verify(const Digest& catalogDigest, const Signature& signature,
                              const PublicKey& publicKey) {
  EnsureSodium();
  const auto message = Message(catalogDigest);
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     publicKey.data()) == 0;
}

SignatureCheck CatalogSignature::CheckFile(const Digest& catalogDigest,
                                           const std::optional<std::string_view>& signatureFileText,
                                           const PublicKey& publicKey) {
  if (!signatureFileText) return SignatureCheck::Missing;
  const auto sig = ParseSignature(*signatureFileText);
  if (!sig) return SignatureCheck::Malformed;
  return Verify(catalogDigest, *sig, publicKey) ? SignatureCheck::Valid : SignatureCheck::Invalid;
}

std::string CatalogSignature::ToFileText(const Signature& signature) {
  return ToHex(signature.data(), signature.size()) + "\n";
}

std::optional<CatalogSignature::PublicKey> CatalogSignature::ParsePublicKey(std::string_view hex) {
  return ParseHex<32>(hex);
}

std::optional<CatalogSignature::SecretKey> CatalogSignature::ParseSecretKey(std::string_view hex) {
  return ParseHex<64>(hex);
}

std::optional<CatalogSignature::Signature> CatalogSignature::ParseSignature(std::string_view hex) {
  return ParseHex<64>(hex);
}

std::string CatalogSignature::ToHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0x0f];
  }
  return out;
}

}  // namespace velmor::engine::content

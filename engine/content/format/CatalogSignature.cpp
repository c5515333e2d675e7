/*
 * Signs and checks catalog digests with libsodium's detached Ed25519 functions and converts keys
 * and signatures to and from hex. Sign and Verify build their input with the same Message helper,
 * so a change to it makes existing signatures fail. CheckFile joins the parser and Verify into one
 * result for a signature file.
 */
#include "engine/content/format/CatalogSignature.h"

#include <sodium.h>

#include <cstring>
#include <span>
#include <vector>

#include "engine/content/format/ContentFormatError.h"
#include "engine/encoding/Encoding.h"

namespace velmor::engine::content {

namespace {

// The fixed-size arrays are handed to libsodium as bare pointers, so a size mismatch would make it
// read or write past their ends.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_SECRETKEYBYTES == 64 &&
              crypto_sign_BYTES == 64);

// Can run before each operation, because sodium_init returns 1 rather than an error when the
// library is already set up.
void EnsureSodium() {
  if (sodium_init() < 0) throw ContentFormatError("signature: libsodium failed to initialise");
}

constexpr std::size_t DOMAIN_SIZE = CatalogSignature::DOMAIN.size();

// The domain text takes 17 bytes and the digest 32, so the signed message is 49 bytes with no
// separator or length field.
std::array<std::uint8_t, DOMAIN_SIZE + 32> Message(const Digest& digest) {
  std::array<std::uint8_t, DOMAIN_SIZE + 32> m{};
  std::memcpy(m.data(), CatalogSignature::DOMAIN.data(), DOMAIN_SIZE);
  std::memcpy(m.data() + DOMAIN_SIZE, digest.data(), digest.size());
  return m;
}

// Returns a view into the same characters, so it is valid only as long as the caller's text.
std::string_view Trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ParseHex(std::string_view text) {
  // Trimming lets the line feed that ToFileText appends pass. The copy below needs N decoded
  // bytes, which is why N goes to FromHex as well.
  const std::optional<std::vector<std::uint8_t>> bytes = FromHex(Trim(text), N);
  if (!bytes) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

}  // namespace

// Overwrites both arguments. In libsodium's layout the 64-byte secret key holds the seed followed
// by the public key.
void CatalogSignature::GenerateKeyPair(PublicKey& publicKey, SecretKey& secretKey) {
  EnsureSodium();
  crypto_sign_keypair(publicKey.data(), secretKey.data());
}

CatalogSignature::Signature CatalogSignature::Sign(const Digest& catalogDigest,
                                                   const SecretKey& secretKey) {
  EnsureSodium();
  const auto message = Message(catalogDigest);
  Signature sig{};
  // The length output can be null because an Ed25519 detached signature always has 64 bytes.
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secretKey.data());
  return sig;
}

bool CatalogSignature::Verify(const Digest& catalogDigest, const Signature& signature,
                              const PublicKey& publicKey) {
  EnsureSodium();
  const auto message = Message(catalogDigest);
  // libsodium returns 0 for a match and -1 otherwise.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     publicKey.data()) == 0;
}

SignatureCheck CatalogSignature::CheckFile(const Digest& catalogDigest,
                                           const std::optional<std::string_view>& signatureFileText,
                                           const PublicKey& publicKey) {
  // The cases go from absent to unreadable to wrong, so Verify sees only a signature that parsed.
  // A failed libsodium start is thrown, not reported as Invalid.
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
  // The namespace must be spelled out, since the member of the same name hides the free function.
  return engine::ToHex(std::span<const std::uint8_t>(data, size));
}

}  // namespace velmor::engine::content

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/content/format/Sha256.h"

namespace velmor::engine::content {

enum class SignatureCheck {
  Valid,      // the signature matches the catalog digest and the public key
  Invalid,    // a well-formed signature that does not match
  Malformed,  // the signature file is not 128 hex digits
  Missing,    // no signature file
};

// Ed25519 signatures over catalogs. The signed message is the domain text
// "velmor-catalog-v1" followed by the 32 raw bytes of the catalog's SHA-256, so a signature
// can never be replayed for another kind of message. The signature file (hash + ".sig") holds
// the 64-byte signature as 128 lowercase hex digits and one LF; key files hold hex the same
// way (public key 64 digits, secret key 128 digits).
class CatalogSignature {
 public:
  using PublicKey = std::array<std::uint8_t, 32>;
  using SecretKey = std::array<std::uint8_t, 64>;
  using Signature = std::array<std::uint8_t, 64>;

  static constexpr std::string_view DOMAIN = "velmor-catalog-v1";

  static void GenerateKeyPair(PublicKey& publicKey, SecretKey& secretKey);
  static Signature Sign(const Digest& catalogDigest, const SecretKey& secretKey);
  static bool Verify(const Digest& catalogDigest, const Signature& signature,
                     const PublicKey& publicKey);

  // Checks the text of a signature file (nothing: the file is missing).
  static SignatureCheck CheckFile(const Digest& catalogDigest,
                                  const std::optional<std::string_view>& signatureFileText,
                                  const PublicKey& publicKey);

  // The signature file's text for `signature`.
  static std::string ToFileText(const Signature& signature);

  // Hex parsers; surrounding whitespace is ignored, anything else malformed gives nothing.
  static std::optional<PublicKey> ParsePublicKey(std::string_view hex);
  static std::optional<SecretKey> ParseSecretKey(std::string_view hex);
  static std::optional<Signature> ParseSignature(std::string_view hex);

  static std::string ToHex(const std::uint8_t* data, std::size_t size);
};

}  // namespace velmor::engine::content

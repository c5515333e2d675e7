#pragma once
// Signed version replies. Whoever answers the version request chooses the catalog a phone runs,
// and an old signed catalog stays valid for ever; a build that pins a reply key accepts only a
// reply that the key's owner signed recently, and never one older than the newest it accepted.
//
// The reply body is served unchanged; beside it (the reply file's name + ".sig") lies a small
// signed envelope, JSON text:
//   {"counter": 17, "expires": 1798761600, "digest": "<SHA-256 of the body, hex>",
//    "signature": "<Ed25519 signature, 128 hex digits>"}
// The signed message is the domain text "velmor-reply-v1", the counter (8 bytes, little
// endian), the expiry (Unix seconds, 8 bytes, little endian) and the 32 digest bytes. A sibling
// file (rather than a response header) lets any static host serve both unchanged and lets the
// reply and its envelope be published together by copying two files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/Sha256.h"

namespace velmor::engine::content {

enum class ReplyCheck {
  Valid,
  Missing,       // no envelope
  Malformed,     // not an envelope
  WrongBody,     // the envelope is for other bytes
  BadSignature,  // not signed by the pinned key (or altered)
  Expired,       // past its expiry by more than the clock tolerance
  Replayed,      // a lower counter than one already accepted
};

const char* ReplyCheckName(ReplyCheck check);

struct ReplyEnvelope {
  std::uint64_t counter = 0;
  std::int64_t expires = 0;  // Unix seconds
  Digest digest{};
  CatalogSignature::Signature signature{};
};

class ReplySignature {
 public:
  static constexpr std::string_view DOMAIN = "velmor-reply-v1";
  // A phone clock that is off by up to this much never blocks a start.
  static constexpr std::int64_t CLOCK_TOLERANCE_SECONDS = 24 * 60 * 60;

  // The envelope file's text for `body`.
  static std::string Sign(std::string_view body, std::uint64_t counter, std::int64_t expires,
                          const CatalogSignature::SecretKey& secretKey);

  // Nothing when the text is not an envelope.
  static std::optional<ReplyEnvelope> Parse(std::string_view envelopeText);

  // Checks `body` against its envelope. `now` is the phone's clock (Unix seconds);
  // `highestCounter` the highest counter accepted before under this key (0: none).
  static ReplyCheck Check(std::string_view body, const std::optional<std::string_view>& envelope,
                          const CatalogSignature::PublicKey& publicKey, std::int64_t now,
                          std::uint64_t highestCounter, ReplyEnvelope* accepted = nullptr);
};

}  // namespace velmor::engine::content

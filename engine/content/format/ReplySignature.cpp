/*
 * Signs server replies and checks them against a separate JSON envelope holding a counter, an
 * expiry time, the body's digest and a signature. Sign and Check rebuild the same binary message
 * from these values, so the envelope's JSON layout is not itself signed. Check keeps no state: the
 * caller passes in the time and the highest counter, and gets the accepted envelope back to update
 * that counter.
 */
#include "engine/content/format/ReplySignature.h"

#include <sodium.h>

#include <array>
#include <nlohmann/json.hpp>

#include "engine/content/format/ContentFormatError.h"

namespace velmor::engine::content {

namespace {

// Domain text, counter, expiry and SHA-256 digest, in the order Message writes them.
constexpr std::size_t MESSAGE_SIZE = ReplySignature::DOMAIN.size() + 8 + 8 + 32;

std::array<std::uint8_t, MESSAGE_SIZE> Message(std::uint64_t counter, std::int64_t expires,
                                               const Digest& digest) {
  std::array<std::uint8_t, MESSAGE_SIZE> m{};
  std::size_t at = 0;
  for (char c : ReplySignature::DOMAIN) m[at++] = static_cast<std::uint8_t>(c);
  // Lowest byte first by shifting, so the bytes are the same on any platform: counter 258 gives 02
  // 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) m[at++] = static_cast<std::uint8_t>(counter >> (8 * i));
  // Shifting the unsigned form keeps the bits of a negative time, so -1 becomes eight 0xff bytes.
  const auto e = static_cast<std::uint64_t>(expires);
  for (int i = 0; i < 8; ++i) m[at++] = static_cast<std::uint8_t>(e >> (8 * i));
  for (std::uint8_t b : digest) m[at++] = b;
  return m;
}

void EnsureSodium() {
  if (sodium_init() < 0) throw ContentFormatError("signature: libsodium failed to initialise");
}

}  // namespace

const char* ReplyCheckName(ReplyCheck check) {
  switch (check) {
    case ReplyCheck::Valid:
      return "valid";
    case ReplyCheck::Missing:
      return "no signature envelope";
    case ReplyCheck::Malformed:
      return "malformed signature envelope";
    case ReplyCheck::WrongBody:
      return "the envelope is for another reply";
    case ReplyCheck::BadSignature:
      return "not signed by the pinned key";
    case ReplyCheck::Expired:
      return "expired";
    case ReplyCheck::Replayed:
      return "older than a reply already accepted";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new one is not handled.
  return "unknown";
}

std::string ReplySignature::Sign(std::string_view body, std::uint64_t counter,
                                 std::int64_t expires,
                                 const CatalogSignature::SecretKey& secretKey) {
  EnsureSodium();
  const Digest digest = Sha256::Of(body);
  // Counter and expiry are part of the message, so changing either in the envelope breaks the
  // signature.
  const auto message = Message(counter, expires, digest);
  CatalogSignature::Signature sig{};
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secretKey.data());
  // The ordered type keeps members in the order they are added, where plain json would sort them
  // by name.
  nlohmann::ordered_json j;
  j["counter"] = counter;
  j["expires"] = expires;
  j["digest"] = Sha256::ToHex(digest);
  j["signature"] = CatalogSignature::ToHex(sig.data(), sig.size());
  return j.dump() + "\n";
}

std::optional<ReplyEnvelope> ReplySignature::Parse(std::string_view text) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  // Covers malformed text too, since a discarded value is not an object.
  if (!j.is_object()) return std::nullopt;
  auto counter = j.find("counter");
  auto expires = j.find("expires");
  auto digest = j.find("digest");
  auto signature = j.find("signature");
  // The counter must be a non-negative integer, while the expiry may be negative. Checking types
  // here keeps the get calls below from throwing.
  if (counter == j.end() || !counter->is_number_unsigned() || expires == j.end() ||
      !expires->is_number_integer() || digest == j.end() || !digest->is_string() ||
      signature == j.end() || !signature->is_string()) {
    return std::nullopt;
  }
  ReplyEnvelope e;
  e.counter = counter->get<std::uint64_t>();
  e.expires = expires->get<std::int64_t>();
  const auto d = Sha256::FromHex(digest->get<std::string>());
  const auto s = CatalogSignature::ParseSignature(signature->get<std::string>());
  if (!d || !s) return std::nullopt;
  e.digest = *d;
  e.signature = *s;
  return e;
}

ReplyCheck ReplySignature::Check(std::string_view body,
                                 const std::optional<std::string_view>& envelope,
                                 const CatalogSignature::PublicKey& publicKey, std::int64_t now,
                                 std::uint64_t highestCounter, ReplyEnvelope* accepted) {
  if (!envelope) return ReplyCheck::Missing;
  const std::optional<ReplyEnvelope> e = Parse(*envelope);
  if (!e) return ReplyCheck::Malformed;
  // From here on the envelope's digest equals the body's, so a signature over that digest also
  // covers the body.
  if (e->digest != Sha256::Of(body)) return ReplyCheck::WrongBody;
  EnsureSodium();
  const auto message = Message(e->counter, e->expires, e->digest);
  // Must come before the expiry and counter tests, because those values mean nothing until the
  // signature has vouched for them.
  if (crypto_sign_verify_detached(e->signature.data(), message.data(), message.size(),
                                  publicKey.data()) != 0) {
    return ReplyCheck::BadSignature;
  }
  // The tolerance allows for a clock that runs ahead; an expiry exactly that many seconds ago
  // still passes.
  if (e->expires < now - CLOCK_TOLERANCE_SECONDS) return ReplyCheck::Expired;
  // An equal counter passes, so the same reply can be checked again: with 7 as the highest, 7 is
  // accepted and 6 is not.
  if (e->counter < highestCounter) return ReplyCheck::Replayed;
  // Written only on success; on any other result the caller's envelope keeps its old contents.
  if (accepted) *accepted = *e;
  return ReplyCheck::Valid;
}

}  // namespace velmor::engine::content

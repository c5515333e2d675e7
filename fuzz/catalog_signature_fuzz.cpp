// Signature and key files: the hex parsers take exactly the documented form and nothing else,
// and checking a signature file never throws.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/Sha256.h"
#include "fuzz/FuzzSupport.h"

using namespace velmor::engine::content;

namespace {

// Narrows the view from both ends and copies nothing, so the result still points into the fuzz
// input. Text made only of whitespace ends up empty.
std::string_view Trimmed(std::string_view text) {
  // The emptiness test must come first, because front() on an empty view is undefined. The cast is
  // needed because std::isspace takes no negative values, which a plain char above 0x7F can be.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A fixed key pair, so a valid signature is reachable from the seeds.
  static const CatalogSignature::PublicKey publicKey = [] {
    CatalogSignature::PublicKey p{};
    // Gives the bytes 1, 8, 15 and so on, the same in every run.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return p;
  }();
  // The length 7 covers the letters of "catalog" without the terminating zero.
  const Digest digest = Sha256::Of(reinterpret_cast<const std::uint8_t*>("catalog"), 7);

  const SignatureCheck check = CatalogSignature::CheckFile(digest, text, publicKey);
  const auto signature = CatalogSignature::ParseSignature(text);
  // Malformed must mean exactly that the parser returns nothing. A well-formed signature that does
  // not verify has to give another result.
  velmor::fuzz::Check((check == SignatureCheck::Malformed) == !signature.has_value(),
                      "the check and the parser disagree on the form");
  if (signature) {
    // Measured after trimming, so whitespace around the digits, such as a final newline, does not
    // count against the length.
    velmor::fuzz::Check(Trimmed(text).size() == 128, "a signature of the wrong length parsed");
    velmor::fuzz::Check(CatalogSignature::ParseSignature(CatalogSignature::ToFileText(*signature)) ==
                            signature,
                        "the written signature file reads back differently");
  }
  if (const auto key = CatalogSignature::ParsePublicKey(text)) {
    velmor::fuzz::Check(Trimmed(text).size() == 64, "a public key of the wrong length parsed");
    velmor::fuzz::Check(CatalogSignature::ToHex(key->data(), key->size()).size() == 64,
                        "a public key does not print as 64 digits");
  }
  // Tried on its own rather than as an else branch: a signature and a secret key both have 128
  // digits, so one text may pass both parsers.
  if (const auto key = CatalogSignature::ParseSecretKey(text)) {
    velmor::fuzz::Check(Trimmed(text).size() == 128, "a secret key of the wrong length parsed");
  }
  return 0;
}

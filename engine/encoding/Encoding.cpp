#include "engine/encoding/Encoding.h"

#include <sodium.h>

namespace velmor::engine {

// libsodium's codecs take no null buffers, which empty inputs may have: those are answered here.

std::string ToHex(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> out(text.size() / 2);
  std::size_t length = 0;
  // Without an end pointer, anything but hex digits (or an odd digit) fails the whole text.
  if (sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                     nullptr) != 0 ||
      length != out.size()) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text, std::size_t size) {
  if (text.size() != size * 2) return std::nullopt;
  return FromHex(text);
}

namespace {

int Variant(Base64Alphabet alphabet, bool padded) {
  if (alphabet == Base64Alphabet::UrlSafe) {
    return padded ? sodium_base64_VARIANT_URLSAFE : sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  }
  return padded ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
}

}  // namespace

std::string ToBase64(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, bool padded) {
  if (bytes.empty()) return {};
  const int variant = Variant(alphabet, padded);
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.pop_back();  // the terminating NUL
  return out;
}

std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text) {
  if (text.empty()) return std::vector<std::uint8_t>{};
  const bool standard = text.find_first_of("+/") != std::string_view::npos;
  const bool urlSafe = text.find_first_of("-_") != std::string_view::npos;
  if (standard && urlSafe) return std::nullopt;
  const Base64Alphabet alphabet = urlSafe ? Base64Alphabet::UrlSafe : Base64Alphabet::Standard;
  const bool padded = !text.empty() && text.back() == '=';
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // The padded variants want exactly the '=' the length calls for, the others none at all;
  // without an end pointer anything left unread fails the whole text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, Variant(alphabet, padded)) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace velmor::engine

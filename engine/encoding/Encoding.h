#pragma once
// Hex and base64, the one place the engine turns bytes into text and back (libsodium's
// constant-time codecs). Decoding is strict: the whole text is read, or nothing is returned.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

// Lower-case hex digits, two per byte.
std::string ToHex(std::span<const std::uint8_t> bytes);
// Hex digits of either case, two per byte, nothing else (no spaces, no "0x").
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text);
// The same, only when the text holds exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text, std::size_t size);

enum class Base64Alphabet {
  Standard,  // A-Z a-z 0-9 + /
  UrlSafe,   // A-Z a-z 0-9 - _
};

std::string ToBase64(std::span<const std::uint8_t> bytes,
                     Base64Alphabet alphabet = Base64Alphabet::Standard, bool padded = true);
// Either alphabet, but one of them throughout; either no padding or exactly the '=' the length
// calls for; unused low bits zero.
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text);

}  // namespace velmor::engine

#include "engine/app/PackageSettings.h"

#include <stdexcept>

namespace velmor::engine {

namespace {

constexpr std::size_t KEY_BYTES = 32;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
  if (text.size() != KEY_BYTES * 2) return std::nullopt;
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Standard or URL-safe alphabet, padding optional.
std::optional<std::vector<uint8_t>> FromBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    const int d = Base64Digit(c);
    if (d < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
    }
  }
  if (out.size() != KEY_BYTES) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> KeyBytes(const std::optional<std::string>& key,
                                             const char* name) {
  if (!key) return std::nullopt;
  if (auto hex = FromHex(*key)) return hex;
  if (auto b64 = FromBase64(*key)) return b64;
  throw std::invalid_argument(std::string(name) +
                              " is not 32 bytes in hex (64 digits) or base64: \"" + *key + "\"");
}

}  // namespace

std::optional<std::vector<uint8_t>> PackageSettings::CatalogPublicKeyBytes() const {
  return KeyBytes(catalogPublicKey, "catalogPublicKey");
}

std::optional<std::vector<uint8_t>> PackageSettings::ReplyPublicKeyBytes() const {
  return KeyBytes(replyPublicKey, "replyPublicKey");
}

PackageSettings PackageSettings::WithOverrides(const SettingsOverrides& o) const {
  PackageSettings s = *this;
  if (o.contentHost) s.contentHost = *o.contentHost;
  if (o.devServerBaseUrl) s.devServerBaseUrl = *o.devServerBaseUrl;
  if (o.crashReporterAppId) s.crashReporterAppId = *o.crashReporterAppId;
  if (o.logViewerObjectName) s.logViewerObjectName = *o.logViewerObjectName;
  if (o.httpBodyCap) s.httpBodyCap = *o.httpBodyCap;
  if (o.catalogPublicKey) s.catalogPublicKey = *o.catalogPublicKey;
  if (o.replyPublicKey) s.replyPublicKey = *o.replyPublicKey;
  return s;
}

}  // namespace velmor::engine

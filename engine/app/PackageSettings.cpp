/*
 * Decodes the manifest's textual public keys into raw bytes and merges the device profile's
 * overrides into a copy of the package settings.
 */
#include "engine/app/PackageSettings.h"

#include <stdexcept>

#include "engine/encoding/Encoding.h"

namespace velmor::engine {

namespace {

constexpr std::size_t KEY_BYTES = 32;

std::optional<std::vector<uint8_t>> KeyBytes(const std::optional<std::string>& key,
                                             const char* name) {
  if (!key) return std::nullopt;
  // Hex has to be tried first: 64 hex digits are also valid base64 characters, but would decode to
  // 48 bytes and fail the size test.
  if (auto hex = FromHex(*key, KEY_BYTES)) return hex;
  // Base64 in one alphabet, its padding exact or left out.
  if (auto b64 = FromBase64(*key); b64 && b64->size() == KEY_BYTES) return b64;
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
  // Works on a copy, so the package's own settings stay as loaded. Fields without an override,
  // such as the file caps, carry over.
  PackageSettings s = *this;
  if (o.contentHost) s.contentHost = *o.contentHost;
  if (o.devServerBaseUrl) s.devServerBaseUrl = *o.devServerBaseUrl;
  if (o.crashReporterAppId) s.crashReporterAppId = *o.crashReporterAppId;
  if (o.logViewerObjectName) s.logViewerObjectName = *o.logViewerObjectName;
  // Being set is what counts, not the value: an override of 0 replaces a package cap of 1048576.
  if (o.httpBodyCap) s.httpBodyCap = *o.httpBodyCap;
  if (o.catalogPublicKey) s.catalogPublicKey = *o.catalogPublicKey;
  if (o.replyPublicKey) s.replyPublicKey = *o.replyPublicKey;
  return s;
}

}  // namespace velmor::engine

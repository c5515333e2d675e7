#pragma once
// The settings an application package carries in its manifest (the "settings" object of
// package.json). The device profile may override each of them (SettingsOverrides).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/SettingsOverrides.h"
#include "engine/json/Json.h"

namespace velmor::engine {

struct PackageSettings {
  // Base URL of the content download host (no trailing '/'); the catalog, background and
  // bundle roots derive from it.
  std::string contentHost;
  // Base URL of the development server of the test code download (ends in '/').
  std::string devServerBaseUrl;
  std::string crashReporterAppId;
  // Name of the scene object of the in-game log viewer.
  std::string logViewerObjectName;
  // Largest HTTP response body kept in memory, in bytes; 0 leaves the HTTP client's default.
  int64_t httpBodyCap = 0;
  // Ed25519 public key that signs catalogs: 64 hex digits or base64 of 32 bytes. Absent: the
  // package does not ask for signed catalogs.
  std::optional<std::string> catalogPublicKey;
  // Ed25519 public key that signs version replies, in the same forms. Set: a reply is accepted
  // only with a valid, unexpired envelope whose counter is not below one accepted before.
  std::optional<std::string> replyPublicKey;

  // The 32 key bytes; nullopt when no key is set. Throws std::invalid_argument for a key text
  // that is neither form: a broken key must never read as "no key".
  std::optional<std::vector<uint8_t>> CatalogPublicKeyBytes() const;
  std::optional<std::vector<uint8_t>> ReplyPublicKeyBytes() const;

  // These settings with every override that is set replacing its field.
  PackageSettings WithOverrides(const SettingsOverrides& overrides) const;
};
VELMOR_JSON_RECORD(PackageSettings, contentHost, devServerBaseUrl, crashReporterAppId,
                   logViewerObjectName, httpBodyCap, catalogPublicKey, replyPublicKey)

}  // namespace velmor::engine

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
  // Size caps of the launcher's fixed-purpose downloads, in bytes, enforced as the body
  // arrives: the catalog's settings file, the catalog, the background image.
  int64_t settingsFileCap = 1 << 20;
  int64_t catalogFileCap = int64_t{256} << 20;
  int64_t backgroundFileCap = int64_t{8} << 20;
  // Largest side of a background image in pixels; larger ones are refused from the header.
  int32_t backgroundMaxSide = 4096;
  // The low-speed limit of every web transfer: fewer than lowSpeedBytesPerSecond bytes a
  // second over lowSpeedSeconds ends it (0 bytes a second: no limit).
  int32_t lowSpeedBytesPerSecond = 64;
  int32_t lowSpeedSeconds = 60;

  // The 32 key bytes; nullopt when no key is set. Throws std::invalid_argument for a key text
  // that is neither form: a broken key must never read as "no key".
  std::optional<std::vector<uint8_t>> CatalogPublicKeyBytes() const;
  std::optional<std::vector<uint8_t>> ReplyPublicKeyBytes() const;

  // These settings with every override that is set replacing its field.
  PackageSettings WithOverrides(const SettingsOverrides& overrides) const;
};
VELMOR_JSON_RECORD(PackageSettings, contentHost, devServerBaseUrl, crashReporterAppId,
                   logViewerObjectName, httpBodyCap, catalogPublicKey, replyPublicKey,
                   settingsFileCap, catalogFileCap, backgroundFileCap, backgroundMaxSide,
                   lowSpeedBytesPerSecond, lowSpeedSeconds)

}  // namespace velmor::engine

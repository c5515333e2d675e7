#pragma once
// What a phone would tell the application about itself; the desktop player and tests fill it
// in (nothing here is read from the host machine). Also a JSON record, so a profile can live in
// a file: {"platform": "Android", "systemLanguage": "zh-Hant", "dataDirectory": "...", ...}.

#include <optional>
#include <string>

#include "engine/app/NetworkReachability.h"
#include "engine/app/RuntimePlatform.h"
#include "engine/app/SettingsOverrides.h"
#include "engine/json/Json.h"

namespace velmor::engine {

struct DeviceProfile {
  RuntimePlatform platform = RuntimePlatform::Desktop;
  // Replace the manifest's application version / identifier when set.
  std::optional<std::string> appVersion;
  std::optional<std::string> appIdentifier;
  // BCP 47 tag of the system language ("zh-Hans", "ja", "en-US").
  std::string systemLanguage = "en";
  NetworkReachability networkReachability = NetworkReachability::LocalAreaNetwork;
  // The writable data directory (required; created if missing).
  std::string dataDirectory;
  // Running inside an editor (also implied by an editor platform).
  bool isEditor = false;
  bool isPlaying = true;
  SettingsOverrides settings;
};
VELMOR_JSON_RECORD(DeviceProfile, platform, appVersion, appIdentifier, systemLanguage,
                   networkReachability, dataDirectory, isEditor, isPlaying, settings)

}  // namespace velmor::engine

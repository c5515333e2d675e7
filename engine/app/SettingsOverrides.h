#pragma once
// The player's options that replace package settings; an unset member keeps the package's.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/json/Json.h"

namespace velmor::engine {

struct SettingsOverrides {
  std::optional<std::string> contentHost;
  std::optional<std::string> devServerBaseUrl;
  std::optional<std::string> crashReporterAppId;
  std::optional<std::string> logViewerObjectName;
  std::optional<int64_t> httpBodyCap;
  std::optional<std::string> catalogPublicKey;
  std::optional<std::string> replyPublicKey;
};
VELMOR_JSON_RECORD(SettingsOverrides, contentHost, devServerBaseUrl, crashReporterAppId,
                   logViewerObjectName, httpBodyCap, catalogPublicKey, replyPublicKey)

}  // namespace velmor::engine

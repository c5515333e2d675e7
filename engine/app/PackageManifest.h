#pragma once
// package.json, the manifest at the root of an application package:
//
//   {
//     "applicationId": "com.example.game",
//     "applicationVersion": "1.0.3",
//     "productData": { "copyrightHolder": "...", "publisher": "...", ... },
//     "settings": { "contentHost": "https://cdn.example.com", "devServerBaseUrl": "...",
//                   "crashReporterAppId": "...", "logViewerObjectName": "...",
//                   "httpBodyCap": 67108864, "catalogPublicKey": "<hex or base64>" }
//   }
//
// applicationId and applicationVersion are required; productData is a free JSON object.

#include <string>

#include "engine/app/PackageSettings.h"
#include "engine/json/Json.h"

namespace velmor::engine {

struct PackageManifest {
  std::string applicationId;
  std::string applicationVersion;
  JsonValue productData = JsonValue::object();
  PackageSettings settings;
};
VELMOR_JSON_RECORD(PackageManifest, applicationId, applicationVersion, productData, settings)

}  // namespace velmor::engine

#pragma once

#include <string>
#include <string_view>

namespace velmor::engine::content {

// The content settings file ("settings_" + hash + ".json", or the packaged
// "content_settings.json"): where the main catalog is and what it must hash to. The content
// system locates this file under the primary key SETTINGS_KEY and the catalog under
// `catalogKey`; both ids are plain locations (a path, a URL or a template with a root
// placeholder) that the location-remapping hook may replace.
//
// JSON members: "formatVersion" (1), "settingsKey", "catalogKey", "catalogId",
// "catalogHash", "signatureId" ("" when unsigned), "contentRoot" and "packageRoot" (the
// placeholders used in ids).
class ContentSettings {
 public:
  static constexpr std::string_view SETTINGS_KEY = "RuntimeData";
  static constexpr std::string_view CATALOG_KEY = "ContentCatalog";
  // Expands to the content download root (HOST + "/update"), so catalogs carry no host.
  static constexpr std::string_view CONTENT_ROOT = "{ContentRoot}";
  // Expands to the application package's read-only asset directory.
  static constexpr std::string_view PACKAGE_ROOT = "{PackageRoot}";
  static constexpr std::string_view PACKAGED_FILE_NAME = "content_settings.json";
  static constexpr int FORMAT_VERSION = 1;

  std::string catalogKey = std::string(CATALOG_KEY);
  std::string catalogId;
  std::string catalogHash;  // 64 lowercase hex digits
  std::string signatureId;  // empty: the catalog is not signed

  std::string ToJson() const;
  // Throws ContentFormatError naming `name` for malformed JSON, a missing member, a wrong
  // version or settings key, or a catalog hash that is not 64 lowercase hex digits.
  static ContentSettings Parse(std::string_view text, std::string_view name = "content settings");

  // Replaces a leading CONTENT_ROOT or PACKAGE_ROOT of `id` by the given root (a trailing
  // "/" of the root is not doubled); other ids come back unchanged.
  static std::string ExpandId(std::string_view id, std::string_view contentRoot,
                              std::string_view packageRoot);

  static std::string SettingsFileName(std::string_view hash);   // "settings_" + hash + ".json"
  static std::string CatalogFileName(std::string_view hash);    // hash + ".bundle"
  static std::string SignatureFileName(std::string_view hash);  // hash + ".sig"
};

}  // namespace velmor::engine::content

/*
 * Writes and reads the settings JSON that names the main catalog and its hash, expands root
 * placeholders in ids and builds hash-based file names. Parse checks the version and settings key
 * before it fills the result, and returns only settings with a non-empty catalog key and id and a
 * well-formed hash. Ids keep their placeholders through ToJson and Parse; ExpandId is a separate
 * step that needs the actual roots.
 */
#include "engine/content/format/ContentSettings.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "engine/content/format/ContentFormatError.h"
#include "engine/content/format/PlainFileName.h"

namespace velmor::engine::content {

std::string ContentSettings::ToJson() const {
  // nlohmann::json keeps members sorted by name, so equal settings give equal files.
  nlohmann::json j = {{"formatVersion", FORMAT_VERSION}, {"settingsKey", SETTINGS_KEY},
                      {"catalogKey", catalogKey},        {"catalogId", catalogId},
                      {"catalogHash", catalogHash},      {"signatureId", signatureId},
                      {"contentRoot", CONTENT_ROOT},     {"packageRoot", PACKAGE_ROOT}};
  return j.dump(2) + "\n";
}

ContentSettings ContentSettings::Parse(std::string_view text, std::string_view name) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    throw ContentFormatError(fmt::format("{}: malformed JSON, expected an object", name));
  }
  // Fetches a required string member and throws with its name when it is absent or has another
  // type.
  auto text_member = [&](const char* key) -> std::string {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) {
      throw ContentFormatError(fmt::format("{}: member \"{}\" missing or not a string", name, key));
    }
    return it->get<std::string>();
  };
  auto version = j.find("formatVersion");
  // The type test comes before the conversion, so 1.0 and "1" are refused instead of being
  // converted to 1.
  if (version == j.end() || !version->is_number_integer() ||
      version->get<long long>() != FORMAT_VERSION) {
    throw ContentFormatError(fmt::format("{}: \"formatVersion\" is not {}", name, FORMAT_VERSION));
  }
  if (text_member("settingsKey") != SETTINGS_KEY) {
    throw ContentFormatError(fmt::format("{}: \"settingsKey\" is not \"{}\"", name, SETTINGS_KEY));
  }
  ContentSettings s;
  s.catalogKey = text_member("catalogKey");
  s.catalogId = text_member("catalogId");
  s.catalogHash = text_member("catalogHash");
  // The only member read here that may be absent, which leaves the id empty and so unsigned. When
  // present it must still be a string.
  if (j.contains("signatureId")) s.signatureId = text_member("signatureId");
  if (s.catalogKey.empty() || s.catalogId.empty()) {
    throw ContentFormatError(fmt::format("{}: empty \"catalogKey\" or \"catalogId\"", name));
  }
  if (!IsCatalogHash(s.catalogHash)) {
    throw ContentFormatError(fmt::format(
        "{}: \"catalogHash\" \"{}\" is not 64 lowercase hex digits", name, s.catalogHash));
  }
  return s;
}

std::string ContentSettings::ExpandId(std::string_view id, std::string_view contentRoot,
                                      std::string_view packageRoot) {
  for (auto [placeholder, root] :
       {std::pair{CONTENT_ROOT, contentRoot}, std::pair{PACKAGE_ROOT, packageRoot}}) {
    // substr shortens the count for an id shorter than the placeholder, so such an id simply does
    // not match.
    if (id.substr(0, placeholder.size()) != placeholder) continue;
    std::string_view rest = id.substr(placeholder.size());
    std::string out(root);
    // One slash is dropped only when both sides have one: root "/data/" with
    // "{ContentRoot}/bundles/a" gives "/data/bundles/a". No slash is added when both lack it.
    if (!out.empty() && out.back() == '/' && !rest.empty() && rest.front() == '/') {
      out.pop_back();
    }
    out.append(rest);
    // Returns after the first match, so a placeholder further inside the id, or inside the root,
    // stays as it is.
    return out;
  }
  return std::string(id);
}

// A 64-digit hash gives a 78-character name, well within the 255 bytes that IsPlainFileName
// allows.
std::string ContentSettings::SettingsFileName(std::string_view hash) {
  return fmt::format("settings_{}.json", hash);
}

std::string ContentSettings::CatalogFileName(std::string_view hash) {
  return fmt::format("{}.bundle", hash);
}

std::string ContentSettings::SignatureFileName(std::string_view hash) {
  return fmt::format("{}.sig", hash);
}

}  // namespace velmor::engine::content

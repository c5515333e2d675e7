// The application package's manifest (package.json) through the record mapper, and the
// catalog public key of its settings: decoding never throws, a decoded manifest round-trips,
// and a key text is either 32 bytes or an std::invalid_argument, never something else.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "engine/app/PackageManifest.h"
#include "engine/json/Json.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmor::engine::Json;
  using velmor::engine::PackageManifest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = Json::FromJson<PackageManifest>(text);
  if (!decoded.HasValue()) return 0;
  const PackageManifest& manifest = decoded.Value();
  const auto again = Json::FromJson<PackageManifest>(Json::ToJson(manifest));
  velmor::fuzz::Check(again.HasValue(), "an encoded manifest does not decode");
  velmor::fuzz::Check(again.Value().applicationId == manifest.applicationId &&
                          again.Value().applicationVersion == manifest.applicationVersion &&
                          again.Value().settings.catalogPublicKey ==
                              manifest.settings.catalogPublicKey &&
                          again.Value().settings.httpBodyCap == manifest.settings.httpBodyCap,
                      "round trip changed the manifest");
  try {
    const auto key = manifest.settings.CatalogPublicKeyBytes();
    velmor::fuzz::Check(key.has_value() == manifest.settings.catalogPublicKey.has_value(),
                        "a key text read as no key");
    if (key) velmor::fuzz::Check(key->size() == 32, "a public key of the wrong size");
  } catch (const std::invalid_argument&) {
  }
  return 0;
}

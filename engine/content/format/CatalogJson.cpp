/*
 * Turns a catalog into JSON text and rebuilds a CatalogData from such text. Both ToJson overloads
 * end in the one for CatalogData, which writes the locations in their order, so the bundle indices
 * in "dependencies" keep their meaning. Parse goes the other way through a DOM and turns the JSON
 * library's exceptions into ContentFormatError.
 */
#include "engine/content/format/CatalogJson.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "engine/content/format/ContentFormatError.h"

namespace velmor::engine::content {

namespace {

constexpr std::string_view FORMAT = "velmor-catalog-json";

nlohmann::json LocationJson(const LocationData& l) {
  // Nested braces give a JSON object here because each inner pair starts with a string; a
  // non-string first element would turn the whole list into an array.
  nlohmann::json j = {{"key", l.primaryKey},
                      {"id", l.internalId},
                      {"provider", ProviderName(l.provider)},
                      {"dependencies", l.dependencies},
                      {"labels", l.labels}};
  // The member is left out when there is no bundle, and Parse tells the two cases apart by its
  // presence alone.
  if (l.bundle) {
    j["bundle"] = {{"fileName", l.bundle->fileName},
                   {"size", l.bundle->size},
                   {"sha256", Sha256::ToHex(l.bundle->digest)}};
  }
  return j;
}

}  // namespace

std::string CatalogJson::ToJson(const CatalogData& data, int indent) {
  // Starts as an explicit array because a default json value is null, and a catalog without
  // locations would then dump "locations" as null, which Parse refuses.
  nlohmann::json locations = nlohmann::json::array();
  for (const LocationData& l : data.locations) locations.push_back(LocationJson(l));
  nlohmann::json j = {
      {"format", FORMAT}, {"version", 1}, {"labels", data.labels}, {"locations", locations}};
  return j.dump(indent);
}

std::string CatalogJson::ToJson(const Catalog& catalog, int indent) {
  return ToJson(catalog.ToData(), indent);
}

CatalogData CatalogJson::Parse(std::string_view text, std::string_view name) {
  // The last argument turns parse exceptions off, so bad text comes back as a discarded value.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) throw ContentFormatError(fmt::format("{}: malformed JSON", name));
  // Index of the location being read, kept outside the try so that the handler can name it.
  std::size_t current = 0;
  try {
    // The object test must come first, since value() throws on other JSON types. A "format" that
    // is not a string also throws and ends in the handler below.
    if (!j.is_object() || j.value("format", std::string()) != FORMAT) {
      throw ContentFormatError(
          fmt::format("{}: expected an object with \"format\": \"{}\"", name, FORMAT));
    }
    CatalogData data;
    data.labels = j.at("labels").get<std::vector<std::string>>();
    const auto& locations = j.at("locations");
    if (!locations.is_array()) {
      throw ContentFormatError(fmt::format("{}: \"locations\" is not an array", name));
    }
    data.locations.reserve(locations.size());
    for (const auto& lj : locations) {
      LocationData& l = data.locations.emplace_back();
      l.primaryKey = lj.at("key").get<std::string>();
      l.internalId = lj.at("id").get<std::string>();
      const auto providerName = lj.at("provider").get<std::string>();
      const auto provider = ProviderFromName(providerName);
      if (!provider) {
        throw ContentFormatError(fmt::format("{}: location {} has unknown provider \"{}\"", name,
                                             current, providerName));
      }
      l.provider = *provider;
      l.dependencies = lj.at("dependencies").get<std::vector<std::uint32_t>>();
      l.labels = lj.at("labels").get<std::vector<std::string>>();
      // Absence is accepted for any provider, but once the member is there its three fields are
      // required.
      if (auto it = lj.find("bundle"); it != lj.end()) {
        BundleOptions b;
        b.fileName = it->at("fileName").get<std::string>();
        b.size = it->at("size").get<std::uint64_t>();
        const auto digest = Sha256::FromHex(it->at("sha256").get<std::string>());
        if (!digest) {
          throw ContentFormatError(
              fmt::format("{}: location {} has a malformed \"sha256\"", name, current));
        }
        b.digest = *digest;
        l.bundle = std::move(b);
      }
      ++current;
    }
    // A ContentFormatError thrown above passes this handler untouched, as it is not a JSON library
    // exception. For example, a third location without "key" makes at() throw and is reported as
    // location 2.
    return data;
  } catch (const nlohmann::json::exception& e) {
    throw ContentFormatError(fmt::format("{}: location {}: {}", name, current, e.what()));
  }
}

}  // namespace velmor::engine::content

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/format/Catalog.h"
#include "engine/content/format/ContentSettings.h"

namespace velmor::engine::content {

// A verified catalog in use, with what the runtime derives from it once (internal). Shared by
// the locators and every location handed out, so it outlives a re-initialise while used.
class LoadedCatalog {
 public:
  LoadedCatalog(Catalog catalog, ContentSettings settings, std::string hash,
                std::string_view contentRoot, std::string_view packageRoot);

  const Catalog& catalog() const { return catalog_; }
  const ContentSettings& settings() const { return settings_; }
  // The catalog's digest as 64 hex digits.
  const std::string& hash() const { return hash_; }
  // The internal id of location `index` with its root placeholder expanded.
  std::string_view InternalId(std::uint32_t index) const;

 private:
  Catalog catalog_;
  ContentSettings settings_;
  std::string hash_;
  // Expanded ids of the locations whose id starts with a placeholder (bundles, in practice),
  // one text with offsets, so there is no allocation per location.
  std::string expanded_;
  std::vector<std::uint32_t> expandedLocation_;  // sorted location indices
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expandedRange_;
};

}  // namespace velmor::engine::content

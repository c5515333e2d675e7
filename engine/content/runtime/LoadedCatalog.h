#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  std::string InternalId(std::uint32_t index) const;
  // The same into `out`, only for an id that starts with a root placeholder (bundles, in
  // practice): false, and `out` untouched, for any other id, which is used as it stands.
  // Expanded ids are made when asked for, not kept: one per bundle of a large catalog would
  // cost as much memory as the catalog's own texts.
  bool ExpandedId(std::uint32_t index, std::string& out) const;

 private:
  Catalog catalog_;
  ContentSettings settings_;
  std::string hash_;
  std::string contentRoot_;
  std::string packageRoot_;
};

}  // namespace velmor::engine::content

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/format/ResourceProvider.h"
#include "engine/content/format/Sha256.h"

namespace velmor::engine::content {

// Request options of a bundle location: what to fetch and how to check it.
struct BundleOptions {
  std::string fileName;  // plain file name, also the bundle location's primary key
  std::uint64_t size = 0;
  Digest digest{};  // SHA-256 of the whole bundle file
};

struct LocationData {
  std::string primaryKey;  // the address
  std::string internalId;  // URL or path template ("{ContentRoot}/bundles/NAME"), or entry name
  ResourceProvider provider = ResourceProvider::TextAsset;
  std::vector<std::uint32_t> dependencies;  // indices of bundle locations
  std::vector<std::string> labels;          // each one of CatalogData::labels
  std::optional<BundleOptions> bundle;      // present exactly for ResourceProvider::Bundle
};

// The editable, allocation-heavy form of a catalog: what the packer fills and what the JSON
// dump reads back into. Catalog is the compact read-only form the runtime uses.
struct CatalogData {
  std::vector<std::string> labels;  // declared labels, in order
  std::vector<LocationData> locations;

  bool operator==(const CatalogData&) const = default;
};

inline bool operator==(const BundleOptions& a, const BundleOptions& b) {
  return a.fileName == b.fileName && a.size == b.size && a.digest == b.digest;
}
inline bool operator==(const LocationData& a, const LocationData& b) {
  return a.primaryKey == b.primaryKey && a.internalId == b.internalId && a.provider == b.provider &&
         a.dependencies == b.dependencies && a.labels == b.labels && a.bundle == b.bundle;
}

}  // namespace velmor::engine::content

/*
 * Answers key lookups from one shared catalog, whose hash serves as the locator's id; each
 * location is built from the catalog pointer and an index.
 */
#include "engine/content/runtime/ResourceLocator.h"

#include "engine/content/runtime/LoadedCatalog.h"

namespace velmor::engine::content {

ResourceLocator::ResourceLocator(std::shared_ptr<const LoadedCatalog> catalog)
    : catalog_(std::move(catalog)) {}

const std::string& ResourceLocator::LocatorId() const { return catalog_->hash(); }

bool ResourceLocator::Locate(std::string_view key, std::vector<ResourceLocation>& locations) const {
  // Cleared first, so a key without matches leaves no earlier results behind.
  locations.clear();
  const auto found = catalog_->catalog().Find(key);
  locations.reserve(found.size());
  for (std::uint32_t index : found)
    locations.push_back(ResourceLocation::FromCatalog(catalog_, index));
  return !locations.empty();
}

}  // namespace velmor::engine::content

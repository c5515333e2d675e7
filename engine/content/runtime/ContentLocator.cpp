/*
 * Looks a key up in one loaded catalog, whose Find yields location indices. One overload turns
 * each index into a full ContentLocation in a vector it empties first; the other hands the indices
 * over in bulk and leaves what the list already holds.
 */
#include "engine/content/runtime/ContentLocator.h"

#include <span>

#include "engine/content/runtime/LoadedCatalog.h"

namespace velmor::engine::content {

ContentLocator::ContentLocator(std::shared_ptr<const LoadedCatalog> catalog)
    : catalog_(std::move(catalog)) {}

// The reference points into the catalog, so it is good only while something holds that catalog.
const std::string& ContentLocator::LocatorId() const { return catalog_->hash(); }

bool ContentLocator::Locate(std::string_view key, std::vector<ContentLocation>& locations) const {
  locations.clear();
  const auto found = catalog_->catalog().Find(key);
  locations.reserve(found.size());
  for (std::uint32_t index : found)
    locations.push_back(ContentLocation::FromCatalog(catalog_, index));
  return !locations.empty();
}

std::size_t ContentLocator::Locate(std::string_view key, ContentLocationList& locations) const {
  const auto found = catalog_->catalog().Find(key);
  locations.Append(catalog_, std::span<const std::uint32_t>(found.begin(), found.size()));
  return found.size();
}

}  // namespace velmor::engine::content

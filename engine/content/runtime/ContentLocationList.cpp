/*
 * Packs each location into one 32-bit entry: a clear top bit means an index into the one shared
 * catalog, a set top bit means a position in the vector of whole locations. The first location
 * that can be indexed fixes that catalog until the list is cleared. Both ways of appending keep
 * list order, and reads unpack an entry by the same bit.
 */
#include "engine/content/runtime/ContentLocationList.h"

#include <stdexcept>

#include "engine/content/runtime/LoadedCatalog.h"

namespace velmor::engine::content {

void ContentLocationList::clear() {
  // Emptied for good: the memory goes too, as does the reference on the catalog.
  std::vector<std::uint32_t>().swap(entries_);
  std::vector<ContentLocation>().swap(others_);
  catalog_.reset();
}

// An index past the end throws std::out_of_range from at(). Entry 0x80000002 reads others_[2];
// entry 2 is location 2 of catalog_.
ContentLocation ContentLocationList::operator[](std::size_t i) const {
  const std::uint32_t entry = entries_.at(i);
  if ((entry & OTHER_BIT) != 0) return others_[entry & ~OTHER_BIT];
  return ContentLocation::FromCatalog(catalog_, entry);
}

void ContentLocationList::push_back(const ContentLocation& location) {
  const std::shared_ptr<const LoadedCatalog>& from = location.SourceCatalog();
  const std::uint32_t index = location.CatalogIndex();
  // An index with the top bit set would read back as a position in others_, so such a location is
  // kept whole.
  if (from && index != ContentLocation::NOT_IN_CATALOG && (index & OTHER_BIT) == 0 &&
      (!catalog_ || catalog_ == from)) {
    if (!catalog_) catalog_ = from;
    entries_.push_back(index);
    return;
  }
  if (others_.size() >= OTHER_BIT) throw std::length_error("content location list is full");
  entries_.push_back(OTHER_BIT | static_cast<std::uint32_t>(others_.size()));
  others_.push_back(location);
}

void ContentLocationList::Append(const std::shared_ptr<const LoadedCatalog>& catalog,
                                 std::span<const std::uint32_t> indices) {
  if (indices.empty()) return;
  if (!catalog_ || catalog_ == catalog) {
    if (!catalog_) catalog_ = catalog;
    entries_.insert(entries_.end(), indices.begin(), indices.end());
    return;
  }
  // A list already tied to another catalog takes these one by one, and push_back keeps each whole.
  for (std::uint32_t index : indices) push_back(ContentLocation::FromCatalog(catalog, index));
}

}  // namespace velmor::engine::content

#include "engine/content/runtime/LoadedCatalog.h"

#include <algorithm>

namespace velmor::engine::content {

LoadedCatalog::LoadedCatalog(Catalog catalog, ContentSettings settings, std::string hash,
                             std::string_view contentRoot, std::string_view packageRoot)
    : catalog_(std::move(catalog)), settings_(std::move(settings)), hash_(std::move(hash)) {
  const auto count = static_cast<std::uint32_t>(catalog_.LocationCount());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view id = catalog_.Location(i).internalId;
    if (id.empty() || id.front() != '{') continue;
    const std::string full = ContentSettings::ExpandId(id, contentRoot, packageRoot);
    if (full == id) continue;
    expandedLocation_.push_back(i);
    expandedRange_.emplace_back(static_cast<std::uint32_t>(expanded_.size()),
                                static_cast<std::uint32_t>(full.size()));
    expanded_ += full;
  }
}

std::string_view LoadedCatalog::InternalId(std::uint32_t index) const {
  auto it = std::lower_bound(expandedLocation_.begin(), expandedLocation_.end(), index);
  if (it != expandedLocation_.end() && *it == index) {
    const auto& [offset, length] = expandedRange_[it - expandedLocation_.begin()];
    return std::string_view(expanded_).substr(offset, length);
  }
  return catalog_.Location(index).internalId;
}

}  // namespace velmor::engine::content

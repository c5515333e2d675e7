#include "engine/content/runtime/LoadedCatalog.h"

#include <algorithm>

namespace velmor::engine::content {

LoadedCatalog::LoadedCatalog(Catalog catalog, ContentSettings settings, std::string hash,
                             std::string_view contentRoot, std::string_view packageRoot)
    : catalog_(std::move(catalog)), settings_(std::move(settings)), hash_(std::move(hash)) {
  // One pass finds the ids that start with a placeholder and sizes their text, a second over
  // those alone writes it: one allocation for all of them.
  const auto count = static_cast<std::uint32_t>(catalog_.LocationCount());
  struct Found {
    std::uint32_t location;
    std::uint32_t cut;  // placeholder length
    bool package;       // PACKAGE_ROOT, else CONTENT_ROOT
  };
  std::vector<Found> found;
  std::size_t bytes = 0;
  auto rootOf = [&](const Found& f, std::string_view rest) {
    std::string_view root = f.package ? packageRoot : contentRoot;
    // As ContentSettings::ExpandId: one slash where the root ends in one and the rest starts
    // with one.
    if (!root.empty() && root.back() == '/' && !rest.empty() && rest.front() == '/') {
      root.remove_suffix(1);
    }
    return root;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view id = catalog_.InternalId(i);
    if (id.empty() || id.front() != '{') continue;
    Found f{i, 0, false};
    if (id.starts_with(ContentSettings::CONTENT_ROOT)) {
      f.cut = static_cast<std::uint32_t>(ContentSettings::CONTENT_ROOT.size());
    } else if (id.starts_with(ContentSettings::PACKAGE_ROOT)) {
      f.cut = static_cast<std::uint32_t>(ContentSettings::PACKAGE_ROOT.size());
      f.package = true;
    } else {
      continue;
    }
    const std::string_view rest = id.substr(f.cut);
    bytes += rootOf(f, rest).size() + rest.size();
    found.push_back(f);
  }
  expanded_.reserve(bytes);
  expandedLocation_.reserve(found.size());
  expandedRange_.reserve(found.size());
  for (const Found& f : found) {
    const std::string_view rest = catalog_.InternalId(f.location).substr(f.cut);
    const std::string_view root = rootOf(f, rest);
    expandedLocation_.push_back(f.location);
    expandedRange_.emplace_back(static_cast<std::uint32_t>(expanded_.size()),
                                static_cast<std::uint32_t>(root.size() + rest.size()));
    expanded_.append(root).append(rest);
  }
}

std::string_view LoadedCatalog::InternalId(std::uint32_t index) const {
  auto it = std::lower_bound(expandedLocation_.begin(), expandedLocation_.end(), index);
  if (it != expandedLocation_.end() && *it == index) {
    const auto& [offset, length] = expandedRange_[it - expandedLocation_.begin()];
    return std::string_view(expanded_).substr(offset, length);
  }
  return catalog_.InternalId(index);
}

}  // namespace velmor::engine::content

/*
 * Keeps a catalog together with its settings, its hash and the two root paths, and builds full ids
 * from them on request. InternalId relies on ExpandedId and falls back to the catalog's own text
 * when that returns false.
 */
#include "engine/content/runtime/LoadedCatalog.h"

namespace velmor::engine::content {

LoadedCatalog::LoadedCatalog(Catalog catalog, ContentSettings settings, std::string hash,
                             std::string_view contentRoot, std::string_view packageRoot)
    : catalog_(std::move(catalog)),
      settings_(std::move(settings)),
      hash_(std::move(hash)),
      contentRoot_(contentRoot),
      packageRoot_(packageRoot) {}

bool LoadedCatalog::ExpandedId(std::uint32_t index, std::string& out) const {
  const LocationView location = catalog_.Location(index);
  const std::string_view id = location.internalId;
  // Ids without a leading brace leave early, before the placeholder comparisons.
  if (id.empty() || id.front() != '{') return false;
  std::string_view root;
  std::string_view rest;
  if (id.starts_with(ContentSettings::CONTENT_ROOT)) {
    root = contentRoot_;
    rest = id.substr(ContentSettings::CONTENT_ROOT.size());
  } else if (id.starts_with(ContentSettings::PACKAGE_ROOT)) {
    root = packageRoot_;
    rest = id.substr(ContentSettings::PACKAGE_ROOT.size());
  } else {
    return false;
  }
  // As ContentSettings::ExpandId: one slash where the root ends in one and the rest starts
  // with one.
  if (!root.empty() && root.back() == '/' && !rest.empty() && rest.front() == '/') {
    root.remove_suffix(1);
  }
  // Cleared only after a placeholder matched, which keeps `out` untouched on false.
  out.clear();
  out.reserve(root.size() + rest.size());
  out.append(root).append(rest);
  return true;
}

std::string LoadedCatalog::InternalId(std::uint32_t index) const {
  std::string expanded;
  if (ExpandedId(index, expanded)) return expanded;
  return std::string(catalog_.Location(index).internalId);
}

}  // namespace velmor::engine::content

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/runtime/BundleRequestOptions.h"

namespace velmor::engine::content {

class LoadedCatalog;

// One place the content system can load something from, as the location-remapping hook and
// the locators see it. Cheap to pass by reference (the hook gets one per resolve); a copy
// keeps the catalog it points into alive, so a location stays valid after a re-initialise.
//
//   PrimaryKey()   the address ("GameScene"), a bundle's file name, or one of the content
//                  system's own keys (ContentSystem::SETTINGS_KEY, MAIN_CATALOG_KEY)
//   InternalId()   where it loads from: a URL or path with roots expanded, or for an asset
//                  the entry name inside its bundle
//   ProviderId()   "bundle", "text", "scene", "settings", "catalog" or "signature"
//   ResourceType() "AssetBundle", "TextAsset", "Scene", "ContentSettings", "ContentCatalog"
//                  or "CatalogSignature"
//   Data()         the bundle request options of a bundle location, else nullptr
class ContentLocation {
 public:
  enum class Kind : std::uint8_t { Bundle, TextAsset, Scene, Settings, Catalog, Signature };

  ContentLocation() = default;
  // A location of the content system's own (settings, catalog, signature): no data object.
  ContentLocation(Kind kind, std::string primaryKey, std::string internalId);

  std::string_view PrimaryKey() const { return primaryKey_; }
  std::string_view InternalId() const { return internalId_; }
  std::string_view ProviderId() const;
  std::string_view ResourceType() const;
  Kind GetKind() const { return kind_; }

  // The bundle request options, or nullptr: the cheap "is this a bundle" test.
  const BundleRequestOptions* Data() const { return hasOptions_ ? &options_ : nullptr; }
  bool HasBundleRequestOptions() const { return hasOptions_; }

  // The bundle locations this one needs loaded first (assets: their bundle).
  std::size_t DependencyCount() const { return dependencies_.size(); }
  std::vector<ContentLocation> Dependencies() const;

  // Index in its catalog, or NOT_IN_CATALOG for the content system's own locations.
  static constexpr std::uint32_t NOT_IN_CATALOG = 0xffffffffu;
  std::uint32_t CatalogIndex() const { return index_; }
  // The catalog a location of a catalog points into (internal); null for the others.
  const std::shared_ptr<const LoadedCatalog>& SourceCatalog() const { return catalog_; }

  // Location `index` of a loaded catalog (internal; the locators hand these out).
  static ContentLocation FromCatalog(std::shared_ptr<const LoadedCatalog> catalog,
                                     std::uint32_t index);

 private:
  struct OwnedText;

  // These keep the texts below alive: the catalog its texts point into, and the texts made
  // for it (its own locations' both, a catalog location's expanded id).
  std::shared_ptr<const LoadedCatalog> catalog_;
  std::shared_ptr<const OwnedText> text_;
  // The copies its texts, lists and digest point into, for a catalog read from disk.
  std::shared_ptr<const void> locationTexts_;
  std::shared_ptr<const void> bundleTexts_;
  std::string_view primaryKey_;
  std::string_view internalId_;
  std::span<const std::uint32_t> dependencies_;
  std::uint32_t index_ = NOT_IN_CATALOG;
  Kind kind_ = Kind::TextAsset;
  bool hasOptions_ = false;
  BundleRequestOptions options_;
};

}  // namespace velmor::engine::content

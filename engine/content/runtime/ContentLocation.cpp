/*
 * Builds locations whose texts are views into storage that each location holds by shared pointer,
 * so copies stay valid together. A location made from a kind and two strings owns both texts; one
 * made from a catalog views that catalog's data and owns only an expanded id. Dependencies are
 * kept as catalog indices and turned into locations on request.
 */
#include "engine/content/runtime/ContentLocation.h"

#include "engine/content/runtime/LoadedCatalog.h"

namespace velmor::engine::content {

struct ContentLocation::OwnedText {
  std::string primaryKey;
  std::string internalId;
};

ContentLocation::ContentLocation(Kind kind, std::string primaryKey, std::string internalId)
    : kind_(kind) {
  // The views must be taken from this heap copy, as the parameters are gone after the constructor.
  // Moving `text` afterwards moves only the pointer, so the views still hold.
  auto text = std::make_shared<OwnedText>(OwnedText{std::move(primaryKey), std::move(internalId)});
  primaryKey_ = text->primaryKey;
  internalId_ = text->internalId;
  text_ = std::move(text);
}

ContentLocation ContentLocation::FromCatalog(std::shared_ptr<const LoadedCatalog> catalog,
                                             std::uint32_t index) {
  ContentLocation l;
  const LocationView v = catalog->catalog().Location(index);
  l.primaryKey_ = v.primaryKey;
  std::string expanded;
  // An expanded id exists only in the local string, so it needs an owner; otherwise the view from
  // the catalog is enough.
  if (catalog->ExpandedId(index, expanded)) {
    auto text = std::make_shared<OwnedText>(OwnedText{{}, std::move(expanded)});
    l.internalId_ = text->internalId;
    l.text_ = std::move(text);
  } else {
    l.internalId_ = v.internalId;
  }
  l.dependencies_ = v.dependencies;
  l.index_ = index;
  l.locationTexts_ = v.texts;
  switch (v.provider) {
    case ResourceProvider::Bundle: {
      l.kind_ = Kind::Bundle;
      const BundleView b = catalog->catalog().Bundle(v.bundle);
      l.hasOptions_ = true;
      l.options_ = BundleRequestOptions{b.fileName, b.size, b.digest};
      l.bundleTexts_ = b.texts;
      break;
    }
    case ResourceProvider::Scene:
      l.kind_ = Kind::Scene;
      break;
    case ResourceProvider::TextAsset:
      l.kind_ = Kind::TextAsset;
      break;
  }
  // Moved last, because the lines above still read through `catalog`.
  l.catalog_ = std::move(catalog);
  return l;
}

std::string_view ContentLocation::ProviderId() const {
  switch (kind_) {
    case Kind::Bundle:
      return "bundle";
    case Kind::TextAsset:
      return "text";
    case Kind::Scene:
      return "scene";
    case Kind::Settings:
      return "settings";
    case Kind::Catalog:
      return "catalog";
    case Kind::Signature:
      return "signature";
  }
  return "";
}

std::string_view ContentLocation::ResourceType() const {
  switch (kind_) {
    case Kind::Bundle:
      return "AssetBundle";
    case Kind::TextAsset:
      return "TextAsset";
    case Kind::Scene:
      return "Scene";
    case Kind::Settings:
      return "ContentSettings";
    case Kind::Catalog:
      return "ContentCatalog";
    case Kind::Signature:
      return "CatalogSignature";
  }
  return "";
}

std::vector<ContentLocation> ContentLocation::Dependencies() const {
  std::vector<ContentLocation> out;
  // Without a catalog there is nothing to look indices up in, so the list is empty.
  if (!catalog_) return out;
  out.reserve(dependencies_.size());
  for (std::uint32_t d : dependencies_) out.push_back(FromCatalog(catalog_, d));
  return out;
}

}  // namespace velmor::engine::content

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/runtime/ContentLocation.h"
#include "engine/content/runtime/ContentLocationList.h"

namespace velmor::engine::content {

class LoadedCatalog;

// Answers "where is key K" from one loaded catalog. The content system holds one locator per
// catalog (ContentSystem::Locators()).
class ContentLocator {
 public:
  explicit ContentLocator(std::shared_ptr<const LoadedCatalog> catalog);

  // The catalog hash (64 hex digits).
  const std::string& LocatorId() const;
  // Fills `locations` (emptied first) with the locations whose primary key or one of whose
  // labels is `key`, in catalog order. False, with `locations` empty, when there is none.
  bool Locate(std::string_view key, std::vector<ContentLocation>& locations) const;
  // Appends the same locations to `locations` (kept there as catalog indices); the number
  // appended.
  std::size_t Locate(std::string_view key, ContentLocationList& locations) const;

  const std::shared_ptr<const LoadedCatalog>& Catalog() const { return catalog_; }

 private:
  std::shared_ptr<const LoadedCatalog> catalog_;
};

}  // namespace velmor::engine::content

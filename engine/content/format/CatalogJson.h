#pragma once

#include <string>
#include <string_view>

#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogData.h"

namespace velmor::engine::content {

// A readable JSON form of a catalog, for debugging dumps, and a DOM-based reader of it (the
// plain-JSON baseline the binary catalog is measured against). Shape:
//   {"format":"velmor-catalog-json","version":1,"labels":[...],
//    "locations":[{"key":..,"id":..,"provider":"bundle"|"text"|"scene",
//                  "dependencies":[..],"labels":[..],
//                  "bundle":{"fileName":..,"size":..,"sha256":"<hex>"}}]}
class CatalogJson {
 public:
  static std::string ToJson(const Catalog& catalog, int indent = -1);
  static std::string ToJson(const CatalogData& data, int indent = -1);
  // Throws ContentFormatError naming `name` for malformed text or a wrong shape.
  static CatalogData Parse(std::string_view text, std::string_view name = "catalog json");
};

}  // namespace velmor::engine::content

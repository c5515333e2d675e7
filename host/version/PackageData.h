#pragma once
// A catalog hash override for one application identifier (a member of the version reply).

#include <optional>
#include <string>

#include "engine/json/Json.h"

namespace velmor::host {

class PackageData {
 public:
  // The application identifier the override applies to; compared exactly.
  std::optional<std::string> package;
  // Used instead of the platform's hash; an absent or empty hash is ignored.
  std::optional<std::string> hash;

  bool operator==(const PackageData&) const = default;
};
VELMOR_JSON_RECORD(PackageData, package, hash)
// Version services in loosely typed languages send "1" for 1 and 35 for "35": take both.
VELMOR_JSON_LOOSE_SCALARS(PackageData)

}  // namespace velmor::host

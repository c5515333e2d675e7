#pragma once
// One application package that the version service offers (a member of the version reply).
// A member missing from the reply is 0 (is_force) or has no value (the texts).

#include <cstdint>
#include <optional>
#include <string>

#include "engine/json/Json.h"

namespace velmor::host {

class ApkData {
 public:
  // Sales channel the record applies to; compared exactly with the platform's channel id.
  std::optional<std::string> channel;
  // Dotted version of the offered package, e.g. "1.0.12".
  std::optional<std::string> version;
  // 1: forced update, the dialog has no close button; anything else: the player may close it.
  std::int32_t is_force = 0;
  std::optional<std::string> title;
  std::optional<std::string> content;
  // Opened when the player accepts; also where the package download comes from.
  std::optional<std::string> url;
  // Package size in megabytes, shown on the accept button.
  std::optional<std::string> size;

  bool operator==(const ApkData&) const = default;
};
VELMOR_JSON_RECORD(ApkData, channel, version, is_force, title, content, url, size)
// Version services in loosely typed languages send "1" for 1 and 35 for "35": take both.
VELMOR_JSON_LOOSE_SCALARS(ApkData)

}  // namespace velmor::host

#pragma once
// A reply shape declared beside the version reply; nothing in the launcher decodes into it.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/json/Json.h"

namespace velmor::host {

class CheckInfo {
 public:
  std::int32_t code = 0;
  std::optional<std::string> msg;
  std::optional<std::string> url;
  std::optional<std::string> data;

  bool operator==(const CheckInfo&) const = default;
};
VELMOR_JSON_RECORD(CheckInfo, code, msg, url, data)
// Version services in loosely typed languages send "1" for 1 and 35 for "35": take both.
VELMOR_JSON_LOOSE_SCALARS(CheckInfo)

}  // namespace velmor::host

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

}  // namespace velmor::host

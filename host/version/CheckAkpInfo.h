#pragma once
// A reply shape declared beside the version reply; nothing in the launcher decodes into it.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/json/Json.h"
#include "host/version/ApkData.h"

namespace velmor::host {

class CheckAkpInfo {
 public:
  std::int32_t code = 0;
  std::optional<std::string> msg;
  std::optional<std::string> url;
  std::optional<ApkData> data;

  bool operator==(const CheckAkpInfo&) const = default;
};
VELMOR_JSON_RECORD(CheckAkpInfo, code, msg, url, data)

}  // namespace velmor::host

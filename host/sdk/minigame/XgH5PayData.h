#pragma once
// A web payment request. No host operation takes it; it is here for the game code.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/json/Json.h"

namespace velmor::host::XgSdk {

class XgH5PayData {
 public:
  std::string userId = "";
  std::string orderId = "";
  std::int32_t payMoney = 1;
  std::int32_t value = 1;
  std::string exValue = "";
  std::string payDesc = "";
  std::function<void()> success;
};
VELMOR_JSON_RECORD(XgH5PayData, userId, orderId, payMoney, value, exValue, payDesc)

}  // namespace velmor::host::XgSdk

#pragma once
// A payment request. The callbacks stay on this side: XgSdkHandler::Pay moves them into its
// slots and the JSON carries only the data fields.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/json/Json.h"

namespace velmor::host::XgSdk {

class XgPayData {
 public:
  std::string userId = "";
  std::string orderId = "";
  std::int32_t payMoney = 1;
  std::int32_t buyRate = 1;
  std::int32_t value = 1;
  std::string exValue = "";
  std::string payDesc = "";
  std::function<void()> success;
  std::function<void()> fail;
};
VELMOR_JSON_RECORD(XgPayData, userId, orderId, payMoney, buyRate, value, exValue, payDesc)

}  // namespace velmor::host::XgSdk

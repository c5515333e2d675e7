#pragma once
// A payment request through the platform's own payment service. No host operation takes it;
// it is here for the game code.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/json/Json.h"

namespace velmor::host::XgSdk {

class XgMidasData {
 public:
  std::string userId = "";
  std::string orderId = "";
  std::string offerId = "";
  std::int32_t payMoney = 1;
  std::int32_t buyRate = 1;
  std::int32_t value = 1;
  std::string exValue = "";
  std::string payDesc = "";
  std::function<void()> success;
};
VELMOR_JSON_RECORD(XgMidasData, userId, orderId, offerId, payMoney, buyRate, value, exValue,
                   payDesc)

}  // namespace velmor::host::XgSdk

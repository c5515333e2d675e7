#pragma once
// What the page reports when the Xg SDK has initialised.

#include <string>

#include "engine/json/Json.h"

namespace velmor::host::XgSdk {

class XgInitCallbackResult {
 public:
  std::string openId;
  std::string subChannel;
};
VELMOR_JSON_RECORD(XgInitCallbackResult, openId, subChannel)

}  // namespace velmor::host::XgSdk

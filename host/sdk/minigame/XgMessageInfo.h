#pragma once
// The card a customer-service or group conversation opens with.

#include <string>

#include "engine/json/Json.h"

namespace velmor::host::XgSdk {

class XgMessageInfo {
 public:
  bool showMessageCard = false;
  std::string sendMessageTitle;
  std::string sendMessageImg;
};
VELMOR_JSON_RECORD(XgMessageInfo, showMessageCard, sendMessageTitle, sendMessageImg)

}  // namespace velmor::host::XgSdk

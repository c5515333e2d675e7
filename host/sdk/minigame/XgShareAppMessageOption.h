#pragma once
// A share to a chat: what the shared card shows and where it leads.

#include <string>

#include "engine/json/Json.h"

namespace velmor::host::XgSdk {

class XgShareAppMessageOption {
 public:
  std::string title;
  std::string imageUrl;
  std::string query;
  std::string imageUrlId;
  bool toCurrentGroup = false;
  std::string path;
};
VELMOR_JSON_RECORD(XgShareAppMessageOption, title, imageUrl, query, imageUrlId, toCurrentGroup,
                   path)

}  // namespace velmor::host::XgSdk

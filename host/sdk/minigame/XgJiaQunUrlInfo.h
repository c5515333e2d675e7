#pragma once
// The answers to a group-link request: only callbacks, nothing that travels.

#include <functional>
#include <string>

namespace velmor::host::XgSdk {

class XgJiaQunUrlInfo {
 public:
  std::function<void(const std::string&)> success;
  std::function<void(const std::string&)> fail;
};

}  // namespace velmor::host::XgSdk

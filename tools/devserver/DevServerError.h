#pragma once
// Why the development server could not start: a missing or unreadable root, a port in use.

#include <stdexcept>
#include <string>

namespace velmor::tools::devserver {

class DevServerError : public std::runtime_error {
 public:
  explicit DevServerError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velmor::tools::devserver

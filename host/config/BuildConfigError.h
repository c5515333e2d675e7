#pragma once
// Raised when the build configuration cannot be read: a required packed resource is missing
// or malformed, a packaged copy cannot be mapped, or ServerID does not name a server entry.
// The message names the file and what was wrong.

#include <stdexcept>
#include <string>

namespace velmor::host {

class BuildConfigError : public std::runtime_error {
 public:
  explicit BuildConfigError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velmor::host

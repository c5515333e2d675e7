#pragma once
// A dotted version text with a piece that is not a decimal 32-bit integer.

#include <stdexcept>
#include <string>

namespace velmor::host {

class VersionFormatError : public std::runtime_error {
 public:
  explicit VersionFormatError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velmor::host

#pragma once

#include <stdexcept>
#include <string>

namespace velmor::engine::content {

// Thrown for input that does not have the shape the content format promises: a corrupt or
// truncated catalog, settings file or bundle archive, a bad name, a failed signature. The
// message names the input and what was wrong with it.
class ContentFormatError : public std::runtime_error {
 public:
  explicit ContentFormatError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velmor::engine::content

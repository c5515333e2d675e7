#pragma once

#include <stdexcept>
#include <string>

namespace velmor::engine::content {

// Raised into a task that awaits a failed content-system operation (and by Result() of a
// failed handle). The message is the operation's OperationException() text.
class OperationError : public std::runtime_error {
 public:
  explicit OperationError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velmor::engine::content

#pragma once
// Thrown when a request cannot be started at all (bad URL, unsupported scheme, no main queue,
// sent twice) or a blocking wait would deadlock. Results of requests that ran are never thrown:
// callers examine HttpRequest::result().

#include <stdexcept>
#include <string>

namespace velmor::engine {

class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velmor::engine

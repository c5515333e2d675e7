#pragma once

#include <stdexcept>
#include <string>

namespace velmor::tools::pack {

// A content build that cannot go on: bad layout, missing or unsafe source file, name clash.
// The message names the file, address, bundle or label at fault.
class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velmor::tools::pack

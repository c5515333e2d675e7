#pragma once
// A call from the game code with arguments the host cannot use (a missing text, a number that
// is not an int32, a callback that is not a function). Raised into Lua as a Lua error.

#include <stdexcept>
#include <string>

namespace velmor::host {

class GameCodeArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmor::host

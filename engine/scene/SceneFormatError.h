#pragma once
// Thrown when a scene file can't be built: names the scene (file) and what is wrong.

#include <stdexcept>
#include <string>

namespace velmor::engine {

class SceneFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmor::engine

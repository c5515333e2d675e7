#pragma once
// Image bytes that could not become a texture: not PNG or JPEG, corrupt, or of absurd size.

#include <stdexcept>
#include <string>

namespace velmor::engine::image {

class ImageDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmor::engine::image

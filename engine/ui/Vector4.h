#pragma once
// Four floats: material vector properties (an atlas rectangle, a colour).

namespace velmor::engine {

struct Vector4 {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;
  bool operator==(const Vector4&) const = default;
};

}  // namespace velmor::engine

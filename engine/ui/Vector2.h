#pragma once
// A pair of floats: sizes and resolutions of the UI model.

namespace velmor::engine {

struct Vector2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vector2&) const = default;
};

}  // namespace velmor::engine

#pragma once
// An RGBA colour of the UI model, each channel from 0 to 1. Scene files write it as "#rrggbb"
// or "#rrggbbaa".

#include <optional>
#include <string>

namespace velmor::engine {

struct Color {
  float r = 1;
  float g = 1;
  float b = 1;
  float a = 1;
  bool operator==(const Color&) const = default;

  // "#rrggbb" or "#rrggbbaa"; nothing for any other text.
  static std::optional<Color> Parse(const std::string& text);
  // Channel by channel, as a tint multiplies a picture.
  Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
};

}  // namespace velmor::engine

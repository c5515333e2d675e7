#pragma once
// A slider (progress bar). The value is kept within [minValue, maxValue].
//
// The renderer shows the value by cutting the child named by fillRect to the value's share of
// its width, from the left.
//
// Scene fields: "minValue", "maxValue", "value", "fillRect" (a child path, default "Fill").

#include <string>

#include "engine/scene/Component.h"

namespace velmor::engine {

class Slider : public Component {
 public:
  std::string fillRect = "Fill";

  float value() const { return value_; }
  // Where the value sits in the range, 0 to 1 (0 for an empty range).
  float normalizedValue() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0f; }
  // Clamped to [minValue, maxValue].
  void SetValue(float value);
  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  // Throws std::invalid_argument when min > max; the value is clamped to the new range.
  void SetRange(float minValue, float maxValue);

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;

 private:
  float min_ = 0;
  float max_ = 1;
  float value_ = 0;
};

}  // namespace velmor::engine

#pragma once
// A slider (progress bar). The value is kept within [minValue, maxValue].
//
// Scene fields: "minValue", "maxValue", "value".

#include "engine/scene/Component.h"

namespace velmor::engine {

class Slider : public Component {
 public:
  float value() const { return value_; }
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

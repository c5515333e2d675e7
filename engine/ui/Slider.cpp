/*
 * Keeps the value inside the range by clamping whenever the value or the range is set.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/ui/UiFields.h"

namespace velmor::engine {

void Slider::SetValue(float value) {
  if (std::isnan(value)) return;  // a NaN would stick: nothing compares with it
  value_ = std::clamp(value, min_, max_);
}

void Slider::SetRange(float minValue, float maxValue) {
  // The negated comparison also refuses a NaN bound, for which minValue > maxValue would be false.
  if (!(minValue <= maxValue)) throw std::invalid_argument("slider range must have min <= max");
  min_ = minValue;
  max_ = maxValue;
  value_ = std::clamp(value_, min_, max_);
}

void Slider::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  float lo = UiFields::Number(fields, "minValue", min_, ctx);
  float hi = UiFields::Number(fields, "maxValue", max_, ctx);
  if (!(lo <= hi)) ctx.Fail("\"minValue\" must not exceed \"maxValue\"");
  // The range goes first because SetValue clamps to the range in force: with 0 to 100 loaded, 50
  // stays 50, while the default range would cut it to 1.
  SetRange(lo, hi);
  SetValue(UiFields::Number(fields, "value", value_, ctx));
  fillRect = UiFields::String(fields, "fillRect", fillRect, ctx);
}

}  // namespace velmor::engine

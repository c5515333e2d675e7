/*
 * Computes one scale factor from the screen size and the two scene settings; a setting left out of
 * the scene keeps its current value.
 */
#include "engine/ui/CanvasScaler.h"

#include <cmath>

#include "engine/ui/UiFields.h"

namespace velmor::engine {

float CanvasScaler::ScaleFactorFor(float screenWidth, float screenHeight) const {
  if (screenWidth <= 0 || screenHeight <= 0 || referenceResolution.x <= 0 ||
      referenceResolution.y <= 0) {
    return 1.0f;
  }
  // Blending logarithms gives a geometric mean. For a 1600 x 600 screen against 800 x 600 the logs
  // are 1 and 0, so a match of 0.5 gives 2^0.5, about 1.41.
  float logWidth = std::log2(screenWidth / referenceResolution.x);
  float logHeight = std::log2(screenHeight / referenceResolution.y);
  float match = matchWidthOrHeight < 0 ? 0 : (matchWidthOrHeight > 1 ? 1 : matchWidthOrHeight);
  return std::exp2(logWidth + (logHeight - logWidth) * match);
}

void CanvasScaler::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  referenceResolution = UiFields::Pair(fields, "referenceResolution", referenceResolution, ctx);
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0) {
    ctx.Fail("\"referenceResolution\" must be positive");
  }
  matchWidthOrHeight = UiFields::Number(fields, "matchWidthOrHeight", matchWidthOrHeight, ctx);
}

}  // namespace velmor::engine

#pragma once
// Scales a canvas with the screen: the scale factor blends (in log space) between the width
// ratio and the height ratio of the screen to the reference resolution, by matchWidthOrHeight
// (0: by width, 1: by height).
//
// Scene fields: "referenceResolution": [x, y], "matchWidthOrHeight".

#include "engine/scene/Component.h"
#include "engine/ui/Vector2.h"

namespace velmor::engine {

class CanvasScaler : public Component {
 public:
  Vector2 referenceResolution{800, 600};
  float matchWidthOrHeight = 0;

  // For the given screen size; 1 when either the screen or the reference has no area.
  float ScaleFactorFor(float screenWidth, float screenHeight) const;

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace velmor::engine

#pragma once
// Sits beside a canvas scaler and, when its object comes to life, makes the canvas scale by
// width on screens narrower than the reference resolution's aspect ratio and by height
// otherwise (equal ratios included), so the authored layout always fits the short side.
//
// No scene fields.

#include "engine/scene/Component.h"

namespace velmor::host {

class AotCanvasScalerMatchReso : public engine::Component {
 public:
  static constexpr const char* TYPE_NAME = "AotCanvasScalerMatchReso";
  static void Register();

  void Awake() override;

  // The match value (0: by width, 1: by height) for a screen against a reference resolution.
  static float MatchFor(int screenWidth, int screenHeight, float refX, float refY);

 private:
  void MatchReso();
};

}  // namespace velmor::host

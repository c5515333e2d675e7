#pragma once
// The root of a UI hierarchy. Its rectangle is the screen in canvas units: the screen size
// divided by the scale factor of the CanvasScaler on the same object (1 without one). The
// canvas refreshes its UiRect when it wakes and every frame, and on Refresh().

#include "engine/scene/Component.h"
#include "engine/ui/Vector2.h"

namespace velmor::engine {

class Canvas : public Component {
 public:
  float scaleFactor() const;
  // The canvas size for the current screen and scaler.
  Vector2 size() const;
  // Writes size() to the object's UiRect.
  void Refresh();

  void Awake() override;
  void Update() override;
};

}  // namespace velmor::engine

#pragma once
// Registers the UI components with the component registry under their class names
// ("UiRect", "Text", "Image", "Slider", "Button", "Animation", "Canvas", "CanvasScaler",
// "SpriteRenderer"), so scene files can name them. Idempotent.

namespace velmor::engine {

class UiComponents {
 public:
  static void Register();
};

}  // namespace velmor::engine

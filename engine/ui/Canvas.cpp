/*
 * Polls instead of listening: each refresh reads Screen and the CanvasScaler anew, so a changed
 * resolution or scaler setting reaches the UiRect at the next update without any notification.
 */
#include "engine/ui/Canvas.h"

#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiRect.h"

namespace velmor::engine {

float Canvas::scaleFactor() const {
  Ref<CanvasScaler> scaler = GetComponent<CanvasScaler>();
  if (!scaler) return 1.0f;
  return scaler->ScaleFactorFor(static_cast<float>(Screen::width()),
                                static_cast<float>(Screen::height()));
}

Vector2 Canvas::size() const {
  float factor = scaleFactor();
  // A 1600 x 1200 screen with a factor of 2 gives a canvas of 800 x 600 units.
  return Vector2{static_cast<float>(Screen::width()) / factor,
                 static_cast<float>(Screen::height()) / factor};
}

void Canvas::Refresh() {
  Ref<UiRect> rect = UiRect::Of(sceneObject());
  if (rect) rect->size = size();
}

void Canvas::Awake() { Refresh(); }
void Canvas::Update() { Refresh(); }

}  // namespace velmor::engine

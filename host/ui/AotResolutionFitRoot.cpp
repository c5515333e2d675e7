/*
 * Resizes a UI root once after it starts: FitReso launches FitResoTask, which waits, finds the
 * canvas and its scaler, and writes the result of FittedSize to the root's rect. A missing canvas
 * or root rect ends the task quietly, while a missing scaler throws inside it.
 */
#include "host/ui/AotResolutionFitRoot.h"

#include <stdexcept>
#include <utility>

#include "engine/core/Awaiters.h"
#include "engine/log/Log.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/UiRect.h"

namespace velmor::host {

using engine::CanvasScaler;
using engine::Log;
using engine::Ref;
using engine::SceneObject;
using engine::Task;
using engine::UiRect;
using engine::Vector2;

void AotResolutionFitRoot::Register() {
  engine::ComponentRegistry::Register<AotResolutionFitRoot>(TYPE_NAME);
}

void AotResolutionFitRoot::Start() { FitReso(); }

void AotResolutionFitRoot::FitReso() {
  // Nobody awaits the fit: the task runs to its end on its own.
  FitResoTask(std::static_pointer_cast<AotResolutionFitRoot>(shared_from_this()));
}

Vector2 AotResolutionFitRoot::FittedSize(Vector2 size, Vector2 canvasSize, Vector2 reference,
                                         float match) {
  if (size.x == 0 || size.y == 0 || reference.x == 0 || reference.y == 0) return size;
  float w = size.x;
  float h = size.y;
  // Any match above 0 counts as matching by height. A 1000x500 root with a 2000x1000 reference on
  // a 2400x1000 canvas becomes 1200 wide, and its height follows at 500 * 1.2 = 600.
  if (match > 0) {
    float newWidth = w / reference.x * canvasSize.x;
    float newHeight = h * (newWidth / w);
    return Vector2{newWidth, newHeight};
  }
  float newHeight = h / reference.y * canvasSize.y;
  float newWidth = w * (newHeight / h);
  return Vector2{newWidth, newHeight};
}

Task<void> AotResolutionFitRoot::FitResoTask(std::shared_ptr<AotResolutionFitRoot> self) {
  auto wait = engine::Delay(1);
  co_await wait;
  Log::Info("AotResolutionFitRoot");
  // Must come after the wait: the shared pointer keeps the component's memory alive, but its scene
  // object may have been destroyed in the meantime.
  if (self->IsDestroyed()) co_return;
  Ref<SceneObject> canvas = SceneObject::Find("Canvas");
  if (!canvas) co_return;

  Ref<UiRect> canvasRect = UiRect::Of(canvas);
  Ref<CanvasScaler> scaler = canvas->GetComponent<CanvasScaler>();
  if (!scaler) throw std::runtime_error("AotResolutionFitRoot: \"Canvas\" has no CanvasScaler");
  Ref<UiRect> rect = UiRect::Of(self->sceneObject());
  if (!rect) co_return;

  rect->size = FittedSize(rect->rectSize(), canvasRect->rectSize(), scaler->referenceResolution,
                          scaler->matchWidthOrHeight);
}

}  // namespace velmor::host

/*
 * Sets a canvas scaler's match value once, when the component awakes: MatchReso reads the screen
 * size and the scaler's reference resolution and stores what MatchFor makes of them. The scaler
 * must sit on the same object; without one a warning is logged and nothing changes.
 */
#include "host/ui/AotCanvasScalerMatchReso.h"

#include "engine/log/Log.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Screen.h"

namespace velmor::host {

using engine::CanvasScaler;
using engine::Log;
using engine::Ref;
using engine::Screen;

void AotCanvasScalerMatchReso::Register() {
  engine::ComponentRegistry::Register<AotCanvasScalerMatchReso>(TYPE_NAME);
}

void AotCanvasScalerMatchReso::Awake() { MatchReso(); }

float AotCanvasScalerMatchReso::MatchFor(int screenWidth, int screenHeight, float refX,
                                         float refY) {
  // The casts keep the fraction that integer division would drop. Against a 1080x1920 reference
  // (0.5625), a 1080x2400 screen gives 0.45 and so 0, a 1536x2048 screen gives 0.75 and so 1.
  float screenRatio = static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
  return screenRatio < refX / refY ? 0.0f : 1.0f;
}

void AotCanvasScalerMatchReso::MatchReso() {
  Ref<CanvasScaler> scaler = GetComponent<CanvasScaler>();
  int width = Screen::width();
  int height = Screen::height();
  Log::InfoF("AotCanvasScalerMatchReso Screen: {},{}", width, height);
  if (!scaler) {
    Log::Warning("AotCanvasScalerMatchReso: no CanvasScaler on its object, nothing to match");
    return;
  }
  float refX = scaler->referenceResolution.x;
  float refY = scaler->referenceResolution.y;
  Log::InfoF("AotCanvasScalerMatchReso scaler: {},{}", refX, refY);
  scaler->matchWidthOrHeight = MatchFor(width, height, refX, refY);
  Log::InfoF("scaler.matchWidthOrHeight {}", scaler->matchWidthOrHeight);
}

}  // namespace velmor::host

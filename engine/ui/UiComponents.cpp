/*
 * Ties each UI component type to the key by which scene files name it. A new component needs its
 * include and a line in Register before a scene can use it.
 */
#include "engine/ui/UiComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "engine/ui/Animation.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"

namespace velmor::engine {

void UiComponents::Register() {
  // The key is written out by hand and not derived from the type, so renaming a class leaves
  // existing scene files working as long as the key stays.
  ComponentRegistry::Register<UiRect>("UiRect");
  ComponentRegistry::Register<Text>("Text");
  ComponentRegistry::Register<Image>("Image");
  ComponentRegistry::Register<Slider>("Slider");
  ComponentRegistry::Register<Button>("Button");
  ComponentRegistry::Register<Animation>("Animation");
  ComponentRegistry::Register<Canvas>("Canvas");
  ComponentRegistry::Register<CanvasScaler>("CanvasScaler");
  ComponentRegistry::Register<SpriteRenderer>("SpriteRenderer");
}

}  // namespace velmor::engine

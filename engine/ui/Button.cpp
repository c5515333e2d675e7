/*
 * Runs a button's listeners on a click and reads its settings from scene fields. A click counts
 * only while the button is interactable and its object is active in the hierarchy.
 */
#include "engine/ui/Button.h"

#include <exception>

#include "engine/log/Log.h"
#include "engine/ui/UiFields.h"

namespace velmor::engine {

void Button::AddListener(Listener listener) {
  // Empty listeners are dropped here because Click calls its entries without testing them.
  if (listener) listeners_.push_back(std::move(listener));
}

void Button::RemoveAllListeners() { listeners_.clear(); }

bool Button::Click() {
  if (!interactable || IsDestroyed()) return false;
  Ref<SceneObject> object = sceneObject();
  if (!object || !object->activeInTree()) return false;
  // A copy: listeners may change the list while we run it.
  std::vector<Listener> listeners = listeners_;
  // A listener added during the click waits for the next one, and one that throws is logged
  // without stopping the rest.
  for (const Listener& listener : listeners) {
    try {
      listener();
    } catch (const std::exception& e) {
      Log::Exception(std::string("button listener failed: ") + e.what());
    } catch (...) {
      Log::Exception("button listener failed: unknown exception");
    }
  }
  // Means the click was accepted, even with no listeners or failing ones.
  return true;
}

void Button::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  interactable = UiFields::Bool(fields, "interactable", interactable, ctx);
  highlightedColor = UiFields::Colour(fields, "highlightedColor", highlightedColor, ctx);
  pressedColor = UiFields::Colour(fields, "pressedColor", pressedColor, ctx);
  disabledColor = UiFields::Colour(fields, "disabledColor", disabledColor, ctx);
}

}  // namespace velmor::engine

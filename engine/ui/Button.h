#pragma once
// A button with click listeners. Click() is what a press does: it calls every listener, in the
// order added, when the button is interactable and its object active in the hierarchy. A
// listener may add or remove listeners; that takes effect from the next click. A throwing
// listener is logged and the others still run.
//
// The renderer tints the Image on the same object while the pointer is over the button, while
// it is held down, and while the button is not interactable.
//
// Scene fields: "interactable" (default true), "highlightedColor" (default #e0e0e0),
// "pressedColor" (default #a8a8a8), "disabledColor" (default #808080c0).

#include <cstddef>
#include <functional>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/ui/Color.h"

namespace velmor::engine {

class Button : public Component {
 public:
  using Listener = std::function<void()>;

  bool interactable = true;
  Color highlightedColor{0.88f, 0.88f, 0.88f, 1};
  Color pressedColor{0.66f, 0.66f, 0.66f, 1};
  Color disabledColor{0.5f, 0.5f, 0.5f, 0.75f};

  // An empty listener is ignored.
  void AddListener(Listener listener);
  void RemoveAllListeners();
  std::size_t ListenerCount() const { return listeners_.size(); }
  // Returns whether the click reached the listeners.
  bool Click();

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;

 private:
  std::vector<Listener> listeners_;
};

}  // namespace velmor::engine

#pragma once
// A button with click listeners. Click() is what a press does: it calls every listener, in the
// order added, when the button is interactable and its object active in the hierarchy. A
// listener may add or remove listeners; that takes effect from the next click. A throwing
// listener is logged and the others still run.
//
// Scene fields: "interactable" (default true).

#include <cstddef>
#include <functional>
#include <vector>

#include "engine/scene/Component.h"

namespace velmor::engine {

class Button : public Component {
 public:
  using Listener = std::function<void()>;

  bool interactable = true;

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

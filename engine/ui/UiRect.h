#pragma once
// The rectangle of a UI object. Only its size matters to the host (layout is the renderer's),
// so the model keeps size, in canvas units.
//
// Scene fields: "size": [width, height].

#include "engine/scene/Component.h"
#include "engine/ui/Vector2.h"

namespace velmor::engine {

class UiRect : public Component {
 public:
  Vector2 size{100, 100};

  // The rectangle's size; the same as size in this model (no anchors stretch it).
  Vector2 rectSize() const { return size; }

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;

  // The object's UiRect, added first if it has none (every UI object has one).
  static Ref<UiRect> Of(const Ref<SceneObject>& object);
};

}  // namespace velmor::engine

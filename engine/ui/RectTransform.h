#pragma once
// The rectangle of a UI object. Only its size matters to the host (layout is the renderer's),
// so the model keeps sizeDelta, in canvas units.
//
// Scene fields: "sizeDelta": [width, height].

#include "engine/scene/Component.h"
#include "engine/ui/Vector2.h"

namespace velmor::engine {

class RectTransform : public Component {
 public:
  Vector2 sizeDelta{100, 100};

  // The rectangle's size; the same as sizeDelta in this model (no anchors stretch it).
  Vector2 rectSize() const { return sizeDelta; }

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;

  // The object's RectTransform, added first if it has none (every UI object has one).
  static Ref<RectTransform> Of(const Ref<SceneObject>& object);
};

}  // namespace velmor::engine

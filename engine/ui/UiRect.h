#pragma once
// The rectangle of a UI object, in canvas units. The host only reads and sets its size; where
// it sits is for the renderer, from the placement fields: the rectangle's pivot point (a point
// of the rectangle itself, 0 to 1 from its top-left corner) lies on the anchor point of the
// parent's rectangle, moved by position (canvas units, x to the right, y down). A stretched
// rectangle covers its parent's whole rectangle and ignores its own size for placement.
//
// Scene fields: "size": [width, height], "anchor": [x, y] (default [0.5, 0.5]), "pivot": [x, y]
// (default [0.5, 0.5]), "position": [x, y] (default [0, 0]), "stretch" (default false).

#include "engine/scene/Component.h"
#include "engine/ui/Vector2.h"

namespace velmor::engine {

class UiRect : public Component {
 public:
  Vector2 size{100, 100};
  Vector2 anchor{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 position{0, 0};
  bool stretch = false;

  // The rectangle's size as the host reads and sets it (a stretched rectangle is drawn at its
  // parent's size whatever this says).
  Vector2 rectSize() const { return size; }

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;

  // The object's UiRect, added first if it has none (every UI object has one).
  static Ref<UiRect> Of(const Ref<SceneObject>& object);
};

}  // namespace velmor::engine

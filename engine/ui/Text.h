#pragma once
// A text label: the text and how the renderer sets it inside the object's rectangle. Long
// lines wrap at the rectangle's width (by words, or where the script allows a break).
//
// Scene fields: "text", "fontSize" (canvas units, default 28), "color" (default white),
// "alignment" (one of upperLeft, upperCenter, upperRight, middleLeft, middleCenter,
// middleRight, lowerLeft, lowerCenter, lowerRight; default middleCenter), "bold" (default
// false), "shadow" (a colour drawn one unit below and to the right; default none).

#include <optional>
#include <string>

#include "engine/scene/Component.h"
#include "engine/ui/Color.h"

namespace velmor::engine {

class Text : public Component {
 public:
  enum class Horizontal { Left, Center, Right };
  enum class Vertical { Upper, Middle, Lower };

  std::string text;
  float fontSize = 28;
  Color color;
  Horizontal horizontal = Horizontal::Center;
  Vertical vertical = Vertical::Middle;
  bool bold = false;
  std::optional<Color> shadow;

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace velmor::engine

/*
 * Loads a label's text and style from scene fields. Most fields fall back to the current value;
 * alignment is one name in the scene but two separate axes in the component, so a table translates
 * it.
 */
#include "engine/ui/Text.h"

#include <array>
#include <utility>

#include "engine/ui/UiFields.h"

namespace velmor::engine {

namespace {

// One row of the alignment table: the name as scene files write it and the pair of axis values it
// stands for.
struct AlignmentName {
  const char* name;
  Text::Vertical vertical;
  Text::Horizontal horizontal;
};

// Holds the nine combinations of three vertical and three horizontal positions. The search
// compares whole names with case, so "UpperLeft" does not match.
constexpr std::array<AlignmentName, 9> ALIGNMENTS{{
    {"upperLeft", Text::Vertical::Upper, Text::Horizontal::Left},
    {"upperCenter", Text::Vertical::Upper, Text::Horizontal::Center},
    {"upperRight", Text::Vertical::Upper, Text::Horizontal::Right},
    {"middleLeft", Text::Vertical::Middle, Text::Horizontal::Left},
    {"middleCenter", Text::Vertical::Middle, Text::Horizontal::Center},
    {"middleRight", Text::Vertical::Middle, Text::Horizontal::Right},
    {"lowerLeft", Text::Vertical::Lower, Text::Horizontal::Left},
    {"lowerCenter", Text::Vertical::Lower, Text::Horizontal::Center},
    {"lowerRight", Text::Vertical::Lower, Text::Horizontal::Right},
}};

}  // namespace

void Text::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  text = UiFields::String(fields, "text", text, ctx);
  fontSize = UiFields::Number(fields, "fontSize", fontSize, ctx);
  // Zero is refused and 1000 accepted. Putting the negation around the whole test also refuses
  // NaN.
  if (!(fontSize > 0 && fontSize <= 1000)) ctx.Fail("field \"fontSize\" must be from 0 to 1000");
  color = UiFields::Colour(fields, "color", color, ctx);
  bold = UiFields::Bool(fields, "bold", bold, ctx);
  // A missing or null shadow has to be skipped here, because Colour would return its fallback, an
  // opaque white, and so switch a shadow on.
  if (fields.is_object() && fields.contains("shadow") && !fields.at("shadow").is_null()) {
    shadow = UiFields::Colour(fields, "shadow", Color{}, ctx);
  }
  const std::string alignment = UiFields::String(fields, "alignment", "", ctx);
  // An empty name leaves both axes unchanged and is not reported as an error.
  if (alignment.empty()) return;
  for (const AlignmentName& a : ALIGNMENTS) {
    if (alignment == a.name) {
      vertical = a.vertical;
      horizontal = a.horizontal;
      return;
    }
  }
  ctx.Fail("field \"alignment\" must be one of upperLeft ... lowerRight, not \"" + alignment +
           "\"");
}

}  // namespace velmor::engine

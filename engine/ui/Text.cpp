#include "engine/ui/Text.h"

#include "engine/ui/UiFields.h"

namespace velmor::engine {

void Text::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  text = UiFields::String(fields, "text", text, ctx);
}

}  // namespace velmor::engine

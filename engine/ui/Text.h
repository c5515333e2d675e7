#pragma once
// A text label. Scene fields: "text".

#include <string>

#include "engine/scene/Component.h"

namespace velmor::engine {

class Text : public Component {
 public:
  std::string text;

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace velmor::engine

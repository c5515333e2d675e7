#pragma once
// An animation component with named clips. The model does not animate: it remembers which clip
// was played last and every clip played so far, for the renderer and for tests.
//
// Scene fields: "clips": [names].

#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Component.h"

namespace velmor::engine {

class Animation : public Component {
 public:
  std::vector<std::string> clipNames;

  bool HasClip(const std::string& name) const;
  // Plays the clip: returns false (and logs a warning) for a clip the component does not have.
  bool Play(const std::string& name);
  // The clip played last, if any.
  const std::optional<std::string>& playing() const { return playing_; }
  const std::vector<std::string>& playedClips() const { return played_; }

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;

 private:
  std::optional<std::string> playing_;
  std::vector<std::string> played_;
};

}  // namespace velmor::engine

#include "engine/ui/Animation.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/log/Log.h"
#include "engine/scene/SceneLoadContext.h"

namespace velmor::engine {

bool Animation::HasClip(const std::string& name) const {
  return std::find(clipNames.begin(), clipNames.end(), name) != clipNames.end();
}

bool Animation::Play(const std::string& name) {
  if (!HasClip(name)) {
    Log::Warning("The animation state " + name +
                 " could not be played because it couldn't be "
                 "found!");
    return false;
  }
  playing_ = name;
  played_.push_back(name);
  return true;
}

void Animation::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  if (!fields.is_object() || !fields.contains("clips")) return;
  const nlohmann::json& clips = fields.at("clips");
  if (!clips.is_array()) ctx.Fail("field \"clips\" must be a list of names");
  clipNames.clear();
  for (const auto& clip : clips) {
    if (!clip.is_string() || clip.get<std::string>().empty()) {
      ctx.Fail("field \"clips\" must hold non-empty names");
    }
    clipNames.push_back(clip.get<std::string>());
  }
}

}  // namespace velmor::engine

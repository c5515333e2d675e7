/*
 * Reads animation clips from scene fields and computes track values for a given time. Play records
 * the clip name and start time; Sample and Moving look the clip up by that name and work from the
 * time elapsed since then, so no state advances per frame. Keys are sorted when read, which
 * sampling and clip length depend on.
 */
#include "engine/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/core/Time.h"
#include "engine/log/Log.h"
#include "engine/scene/SceneLoadContext.h"

namespace velmor::engine {

namespace {

// Finds the first key at or after t and interpolates from the one before it. With keys (0, 0) and
// (0.5, 1), t = 0.25 gives 0 + 1 * 0.25 / 0.5 = 0.5.
float SampleKeys(const std::vector<Animation::Key>& keys, float t) {
  if (keys.empty()) return 0;
  if (t <= keys.front().time) return keys.front().value;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (t <= keys[i].time) {
      const Animation::Key& a = keys[i - 1];
      const Animation::Key& b = keys[i];
      float span = b.time - a.time;
      return span > 0 ? a.value + (b.value - a.value) * (t - a.time) / span : b.value;
    }
  }
  return keys.back().value;
}

Animation::Track ReadTrack(const nlohmann::json& j, SceneLoadContext& ctx) {
  if (!j.is_object()) ctx.Fail("an animation track must be an object");
  Animation::Track track;
  track.path = j.value("path", "");
  track.property = j.value("property", "");
  if (track.property != "alpha" && track.property != "scale") {
    ctx.Fail("an animation track's \"property\" must be alpha or scale");
  }
  const nlohmann::json keys = j.value("keys", nlohmann::json::array());
  // Refusing an empty list means that each track read from a scene has a value to sample.
  if (!keys.is_array() || keys.empty()) ctx.Fail("an animation track needs \"keys\"");
  for (const auto& k : keys) {
    if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !k[1].is_number()) {
      ctx.Fail("an animation key must be [time, value]");
    }
    track.keys.push_back({k[0].get<float>(), k[1].get<float>()});
  }
  // Stable, so two keys at the same time keep their written order and form a jump: the first value
  // holds up to that time, the second applies after it.
  std::stable_sort(track.keys.begin(), track.keys.end(),
                   [](const Animation::Key& a, const Animation::Key& b) { return a.time < b.time; });
  return track;
}

}  // namespace

float Animation::Clip::Length() const {
  float length = 0;
  for (const Track& t : tracks) {
    if (!t.keys.empty()) length = std::max(length, t.keys.back().time);
  }
  return length;
}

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
  // Replaying the same clip restarts it from zero. The clock must be the unscaled one, since
  // Sample and Moving subtract this from their now.
  playedAt_ = Time::unscaledTime();
  return true;
}

const Animation::Clip* Animation::PlayingClip() const {
  if (!playing_) return nullptr;
  for (const Clip& clip : clips) {
    // Points into clips, so the result is valid only until that list changes. With duplicate names
    // the first clip wins.
    if (clip.name == *playing_) return &clip;
  }
  return nullptr;
}

std::optional<float> Animation::Sample(const std::string& path, const std::string& property,
                                       double now) const {
  const Clip* clip = PlayingClip();
  if (!clip) return std::nullopt;
  // A now earlier than the start counts as the start.
  double t = std::max(0.0, now - playedAt_);
  const float length = clip->Length();
  // With a length of 0.5, 1.2 seconds after the start wraps to 0.2. A zero length is left out
  // because fmod by zero gives NaN.
  if (clip->loop && length > 0) t = std::fmod(t, static_cast<double>(length));
  for (const Track& track : clip->tracks) {
    if (track.path == path && track.property == property) {
      return SampleKeys(track.keys, static_cast<float>(t));
    }
  }
  return std::nullopt;
}

bool Animation::Moving(double now) const {
  const Clip* clip = PlayingClip();
  if (!clip || clip->tracks.empty()) return false;
  // The end itself still counts as moving, so a clip of 0.5 seconds can be drawn once at its final
  // value.
  return clip->loop || now - playedAt_ <= clip->Length();
}

void Animation::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  if (!fields.is_object() || !fields.contains("clips")) return;
  const nlohmann::json& list = fields.at("clips");
  if (!list.is_array()) ctx.Fail("field \"clips\" must be a list of names or clips");
  clipNames.clear();
  clips.clear();
  for (const auto& entry : list) {
    // An entry that is neither text nor object leaves the name empty and is refused by the check
    // below.
    Clip clip;
    if (entry.is_string()) {
      clip.name = entry.get<std::string>();
    } else if (entry.is_object()) {
      clip.name = entry.value("name", "");
      clip.loop = entry.value("loop", false);
      const nlohmann::json tracks = entry.value("tracks", nlohmann::json::array());
      if (!tracks.is_array()) ctx.Fail("a clip's \"tracks\" must be a list");
      for (const auto& t : tracks) clip.tracks.push_back(ReadTrack(t, ctx));
    }
    if (clip.name.empty()) ctx.Fail("field \"clips\" must hold non-empty names");
    // The name is copied before the clip is moved from, and both lists grow together to keep the
    // same order.
    clipNames.push_back(clip.name);
    clips.push_back(std::move(clip));
  }
}

}  // namespace velmor::engine

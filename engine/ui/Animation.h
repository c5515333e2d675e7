#pragma once
// An animation component with named clips. It remembers which clip was played last, when, and
// every clip played so far. A clip may carry tracks: the opacity ("alpha") or the size factor
// ("scale") of an object below the animated one (by child path, "" for the object itself),
// as keys of time and value joined by straight lines; before the first key a track holds the
// first value, after the last the last one. The renderer samples the playing clip each frame.
//
// Scene fields: "clips": a list of names, or of clips { "name": ..., "loop": false,
//   "tracks": [ { "path": "Image1", "property": "alpha", "keys": [[0, 0], [0.5, 1]] } ] }.

#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Component.h"

namespace velmor::engine {

class Animation : public Component {
 public:
  struct Key {
    float time = 0;
    float value = 0;
  };
  struct Track {
    std::string path;
    std::string property;  // "alpha" or "scale"
    std::vector<Key> keys;  // by time
  };
  struct Clip {
    std::string name;
    bool loop = false;
    std::vector<Track> tracks;
    // Time of the last key over all tracks.
    float Length() const;
  };

  std::vector<std::string> clipNames;
  std::vector<Clip> clips;  // one per name, in the same order

  bool HasClip(const std::string& name) const;
  // Plays the clip: returns false (and logs a warning) for a clip the component does not have.
  bool Play(const std::string& name);
  // The clip played last, if any.
  const std::optional<std::string>& playing() const { return playing_; }
  const std::vector<std::string>& playedClips() const { return played_; }
  // The unscaled game time at which the playing clip started.
  double playedAt() const { return playedAt_; }

  // The value of the playing clip's track for (path, property) at unscaled game time `now`;
  // nothing when no clip plays or it has no such track.
  std::optional<float> Sample(const std::string& path, const std::string& property,
                              double now) const;
  // Whether the playing clip still moves at `now` (a looping clip always does).
  bool Moving(double now) const;

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;

 private:
  const Clip* PlayingClip() const;

  std::optional<std::string> playing_;
  std::vector<std::string> played_;
  double playedAt_ = 0;
};

}  // namespace velmor::engine

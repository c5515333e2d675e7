#pragma once
// What the UI shows right now: a walk over every object active in the hierarchy of the live
// scenes (activated scenes, then the kept one), depth first, listing the objects that show
// something: a text, an image, a slider, a button, a played animation. A renderer without a
// window (the player's text mode, tests) prints it.

#include <optional>
#include <string>
#include <vector>

#include "engine/ui/Vector2.h"

namespace velmor::engine {

class UiSnapshot {
 public:
  struct Entry {
    std::string path;                      // "Canvas/ui_layer/updatePanel/bg/Image"
    std::optional<Vector2> size;           // of its UiRect, when it has one
    std::optional<std::string> text;       // Text
    std::optional<std::string> sprite;     // Image: the sprite's name ("" for an unnamed sprite)
    std::string texture;                   // Image: the name of the sprite's texture
    Vector2 spriteSize;                    // Image: the sprite's pixel size
    bool image = false;                    // has an enabled Image
    std::optional<float> slider;           // Slider value
    bool button = false;                   // has an enabled Button
    std::optional<std::string> animation;  // clip played last
  };

  static std::vector<Entry> Take();
  // One line per entry: `path [w x h] text="..." image="name" (w x h) slider=0.50 ...`, the
  // size only for objects with a UiRect.
  static std::string Dump();
  // The entry for path, if that object is shown.
  static std::optional<Entry> Find(const std::vector<Entry>& entries, const std::string& path);
};

}  // namespace velmor::engine

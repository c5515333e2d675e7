#pragma once
// What the player needs around the renderer to draw the launcher screen: the language tag of
// the launcher's own language (it picks the regional shapes of CJK characters and the font
// order), and running the screen-fit rules again when the screen changes size (a resized
// window). Main loop only.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/scene/Ref.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Vector2.h"

namespace velmor::player {

class LauncherPicture {
 public:
  // The tag of a launcher language type (1-8, the order of the launcher's text table); "en"
  // for any other number.
  static std::string LanguageTag(std::int32_t languageType);
  // The tag of the language the launcher chose (English before it chose one).
  static std::string CurrentLanguageTag();

  // Notes the authored sizes of the fitted UI roots of the live scenes; call after loading a
  // scene, before its first frame.
  void NoteFittedRoots();
  // The screen changed size: canvases choose their match again, fitted roots start again
  // from their authored sizes.
  void Refit();

 private:
  std::unordered_map<const engine::SceneObject*, std::pair<engine::Ref<engine::SceneObject>,
                                                           engine::Vector2>> authored_;
};

}  // namespace velmor::player

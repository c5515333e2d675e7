#pragma once
// The game scene's entry point: a scene component (type name "GameEntry") that starts the
// downloadable game code once its scene is active. In its Start it calls the code runtime's
// global function GameMain and logs what that returns. A missing GameMain or a Lua error is
// logged as an error and goes no further.
//
// Register() once at start-up, before the game scene loads.

#include <string>

#include "engine/scene/Component.h"

namespace velmor::engine::code {

class GameEntry : public Component {
 public:
  static constexpr const char* TYPE_NAME = "GameEntry";
  // The global function of the game code that starts the game.
  static constexpr const char* ENTRY_FUNCTION = "GameMain";

  static void Register();

  // How often the game code's entry ran to its end in this process, and what it returned
  // last time: what the player reads to tell that the game started.
  static int StartedCount();
  static const std::string& LastResult();

  void Start() override;
};

}  // namespace velmor::engine::code

#pragma once
// One run of an application package: installs the device profile from the options, loads the
// package's launcher scene ("LauncherScene" among its packed resources; "WebLauncherScene", the
// mini-game start scene, when the platform is webgl), runs the frame loop,
// shows the screen as text, and ends with the exit status of PlayerExitStatus.h.

#include <string>

#include "apps/player/PlayerOptions.h"
#include "engine/app/RuntimePlatform.h"

namespace velmor::player {

class Player {
 public:
  // The packed resource holding the first scene.
  static constexpr const char* LAUNCHER_SCENE = "LauncherScene";
  // The packed resource holding the first scene of the mini-game (web) build.
  static constexpr const char* WEB_LAUNCHER_SCENE = "WebLauncherScene";
  // The first scene for a platform.
  static const char* LauncherSceneFor(engine::RuntimePlatform platform);
  // The scene the launcher hands over to.
  static constexpr const char* GAME_SCENE = "GameScene";

  explicit Player(PlayerOptions options) : options_(std::move(options)) {}
  // Runs to the end; never throws.
  int Run();

  // The per-user data folder of an application id: $XDG_DATA_HOME/velmor/ID, else
  // $HOME/.local/share/velmor/ID. Empty when neither variable is set.
  static std::string DefaultDataFolder(const std::string& applicationId);

 private:
  int RunChecked();

  PlayerOptions options_;
};

}  // namespace velmor::player

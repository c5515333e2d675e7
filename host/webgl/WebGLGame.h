#pragma once
// The start flow of the mini-game (web) build: one component on an object of the web start
// scene. It asks the version service which content settings to use (up to three attempts),
// points the content system at that settings file, loads the downloadable code and switches
// to the game scene. A failed check shows the tip dialog "Canvas/popup_layer/updatetips_webgl"
// with a numbered message and a button that starts over.
//
// Compared with the mobile launcher it reads the packed build configuration only, selects the
// content by the settings file name alone (no location remapping), and sends no analytics,
// checks no package, evaluates no audit mode and writes no preferences.
//
// Main loop only.

#include <cstdint>
#include <string>

#include "engine/content/runtime/ContentHandle.h"
#include "engine/content/runtime/LoadedScene.h"
#include "engine/core/Task.h"
#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"

namespace velmor::engine {
class Button;
class Text;
}  // namespace velmor::engine

namespace velmor::host::Script::Update {

class WebGLGame : public engine::Component {
 public:
  // The registered type name of scene files.
  static constexpr const char* TYPE_NAME = "WebGLGame";
  static void Register();

  // Request time-out of one version check, in seconds.
  static constexpr double VERSION_TIMEOUT_SECONDS = 8;
  // Game time before the second and the third attempt.
  static constexpr std::int64_t SECOND_ATTEMPT_DELAY_MS = 1000;
  static constexpr std::int64_t THIRD_ATTEMPT_DELAY_MS = 1500;
  static constexpr int SCENE_LOAD_PRIORITY = 100;

  // Finds "Canvas" and "Camera" and keeps them across scene loads, then runs InitView and
  // InitStart (nobody awaits them).
  void Start() override;

  // Finds the tip dialog and its parts and registers TipsBtnClick; always true.
  engine::Task<bool> InitView();
  // The version check, then the content system, the code and the game scene. False when the
  // check failed and the tip shows.
  engine::Task<bool> InitStart();
  // Up to three version checks, 1000 ms and 1500 ms of game time apart; the last result.
  engine::Task<std::int32_t> StartCheckVersion();
  // One version check; `time` is the attempt number (for the log). 0 success, 1 the request
  // raised an error, 2 no usable reply, 3 the selected hash is empty.
  engine::Task<std::int32_t> checkVersion(std::int32_t time);
  // Initialises the content system (with the settings file the check named); always true.
  engine::Task<bool> InitAA();
  // Starts loading the game scene: single mode, not activated on load, priority 100.
  void EnterGame();
  void OnSceneLoaded(const engine::content::ContentHandle<engine::content::LoadedScene>& handle);
  // The tip button: hides the tip and starts InitStart again (not awaited).
  void TipsBtnClick();
  void SetTips(const std::string& str);

  // --- Fields, in declaration order ---
  engine::Ref<engine::SceneObject> popup_layer;
  engine::Ref<engine::SceneObject> tipView;
  engine::Ref<engine::Button> tipBtn;
  engine::Ref<engine::Text> tipText;
  std::string addressGameScene = "GameScene";
  engine::content::ContentHandle<engine::content::LoadedScene> sceneAsy;

 private:
  engine::Task<void> RunStart();
};

}  // namespace velmor::host::Script::Update

// Entering the game: code loading, the game scene switch, the delayed call.
//
// The launcher screen stays up for at least SHOW_TIME. A game that is ready earlier has its
// scene preloaded without activation (sceneStauts 1) and activated once the show time has
// passed; a show time that passes while the preload still runs marks it for activation on load
// (2); after the show time the scene loads with activation (3). Before any activation the
// launcher scene's own objects are destroyed: so the scene-load completion may run on a
// launcher whose object is gone, and then still reaches the tip dialog under "Canvas".

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <utility>

#include "engine/app/Application.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/content/runtime/LoadedScene.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneObject.h"
#include "host/analytics/AotAnalysisMgr.h"
#include "host/analytics/AotAnalysisReportType.h"
#include "host/config/GameBuildConfig.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/launcher/LauncherMessages.h"
#include "host/ui/LanguageMgr.h"
#include "host/ui/UpdateView.h"

namespace velmor::host {

using engine::Log;
using engine::content::ContentHandle;
using engine::content::ContentSystem;
using engine::content::LoadedScene;
using engine::content::LoadSceneMode;
using engine::content::OperationStatus;

namespace {

constexpr int SCENE_LOAD_PRIORITY = 100;

}  // namespace

engine::Task<void> AddressableUpdater::EnterGame() {
  // The task outlives frames (and possibly the launcher object); keep the C++ object.
  std::shared_ptr<Component> keepAlive = shared_from_this();
  Log::Info(fmt::format("EnterGame---{}old sceneStauts={}", runtime, sceneStauts));

  bool loaded = false;
  try {
    engine::Task<bool> load = GameBuildConfig::Instance().LoadAssemblies();
    loaded = co_await load;
  } catch (const std::exception& e) {
    // The game cannot start without its code: say so instead of leaving the screen standing.
    Log::Error(std::string(messages::GAME_CODE_LOAD_FAILED) + e.what());
    UpdateError(std::string(messages::SCENE_SWITCH_FAILED) + "(1)", 100);
    co_return;
  }
  // False: a test code download started, whose completion enters again.
  if (!loaded) co_return;

  AotAnalysisMgr::Instance().TrackOtherBaseEvent(AotAnalysisReportType::update_complete);
  if (engine::Application::platform() == engine::RuntimePlatform::Android) {
    engine::Prefs::SetInt("iEnterGame_" + engine::Application::version(), 1);
  }

  // Single mode: the game scene replaces the launcher scene when it activates. The completion
  // may come after "Mgr" is gone; the C++ object stays for it.
  auto startSceneLoad = [this](bool activateOnLoad) {
    sceneAsy = ContentSystem::StartSceneLoad(addressGameScene, LoadSceneMode::Single,
                                             activateOnLoad, SCENE_LOAD_PRIORITY);
    std::shared_ptr<Component> self = shared_from_this();
    sceneAsy.Completed([self](const ContentHandle<LoadedScene>& done) {
      static_cast<AddressableUpdater&>(*self).OnSceneLoaded(done);
    });
  };

  if (showTime < SHOW_TIME) {
    sceneStauts = 1;
    Log::Info(fmt::format("1LoadSceneAsync{} sceneStauts={}", runtime, sceneStauts));
    startSceneLoad(false);
    canEnter = true;
    co_return;
  }

  if (!view.Empty()) {
    view->UpdateProgress(0.9999f);
    view->SetStatuceText(LanguageMgr::Instance().GetLanguageByCodeDefine(9));
  }
  CleanSceneObject();
  if (canEnter && ugui.IsValid()) {
    ChangeUguiScene();
    co_return;
  }
  if (sceneStauts == 1 && !ugui.IsValid()) {
    // The preload is still running; it activates as soon as it has loaded.
    sceneStauts = 2;
    co_return;
  }
  sceneStauts = 3;
  Log::Info(fmt::format("1LoadSceneAsync{} sceneStauts={}", runtime, sceneStauts));
  startSceneLoad(true);
}

void AddressableUpdater::OnSceneLoaded(const ContentHandle<LoadedScene>& handle) {
  const LoadedScene* loaded =
      handle.Status() == OperationStatus::Succeeded ? handle.ResultOrNull() : nullptr;
  if (loaded == nullptr || !loaded->IsValid()) {
    Log::Error(std::string(messages::SCENE_LOAD_FAILED) + addressGameScene);
    UpdateError(std::string(messages::SCENE_SWITCH_FAILED), 100);
    return;
  }
  Log::Info(fmt::format("2LoadSceneAsync{} sceneStauts={}", runtime, sceneStauts));
  ClearAddressHander();
  switch (sceneStauts) {
    case 3:
      if (!view.Empty()) view->CleanView();
      break;
    case 2:
      ugui = *loaded;
      ChangeUguiScene();
      break;
    case 1:
      ugui = *loaded;
      break;
    default:
      break;
  }
}

void AddressableUpdater::ChangeUguiScene() {
  Log::Info(fmt::format("3LoadSceneAsync{}", runtime));
  if (!view.Empty()) view->CleanView();
  if (ugui.IsValid()) ugui.ActivateAsync();
  Log::Info(fmt::format("4LoadSceneAsync finsh{}", runtime));
}

void AddressableUpdater::CleanSceneObject() {
  for (const std::string& name : sceneObjList) {
    engine::Ref<engine::SceneObject> object = engine::SceneObject::Find(name);
    if (object) engine::SceneObject::Destroy(object);
  }
}

void AddressableUpdater::ClearAddressHander() {
  if (!mustUpdate) return;
  if (downloadHandler.IsValid()) ContentSystem::Release(downloadHandler);
  downLoadLocations.clear();
}

void AddressableUpdater::DelayActionFunc(float time, std::function<void()> cb) {
  delayAction = std::move(cb);
  Invoke("InvokeDelayAction", time);
}

void AddressableUpdater::InvokeDelayAction() {
  if (delayAction) delayAction();
}

void AddressableUpdater::Skip() { Log::Info("Skip"); }

}  // namespace velmor::host

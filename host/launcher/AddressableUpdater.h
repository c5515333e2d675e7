#pragma once
// The launcher: the component on the first scene's object "Mgr". From the first frame of that
// scene until the game scene is active it drives the start-up: it reads the build
// configuration, creates the version helper, initialises the SDK, decides between the version
// check and the direct start, runs the resource update, reports errors and switches to the
// game scene.
//
// Scene fields: "mgr" (path of the object carrying the UpdateView), "downLoad" (path of the
// object shown when the download step begins), optionally "SHOW_TIME" (seconds).
//
// The operations are split by concern over AddressableUpdater*.cpp: start-up (this header's
// first block), resource update, entering the game, errors.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/runtime/ContentHandle.h"
#include "engine/content/runtime/ContentLocation.h"
#include "engine/content/runtime/ContentLocationList.h"
#include "engine/content/runtime/LoadedScene.h"
#include "engine/content/runtime/OperationHandle.h"
#include "engine/core/Routine.h"
#include "engine/core/Task.h"
#include "engine/core/WallClock.h"
#include "engine/log/Log.h"
#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"
#include "host/config/ServerData.h"

namespace velmor::host {

class UpdateHelp;
class UpdateView;

class AddressableUpdater : public engine::Component {
 public:
  // The registered type name of scene files.
  static constexpr const char* TYPE_NAME = "AddressableUpdater";
  // Registers the component under TYPE_NAME, so the launcher scene can create it.
  static void Register();

  AddressableUpdater();
  ~AddressableUpdater() override;

  void Deserialize(const nlohmann::json& fields, engine::SceneLoadContext& ctx) override;

  // --- Start-up ---
  void Start() override;
  void OnDestroy() override;
  // Refreshes the build configuration, creates the version helper, waits for the SDK and takes
  // the version gate. Runs on the main loop; nobody awaits it.
  engine::Task<void> InitServer();
  // Finds the in-game log viewer's object (its name is a package setting) and shows it when the
  // build record's IsRelLog is set.
  void InitReporter();
  // Shows the log viewer when bActive, or always in the Windows editor; hides it otherwise.
  void SetReportEnable(bool bActive);
  // Initialises the crash reporter with the package's application id and sets its debug mode
  // to IsRelLog. The launcher itself never calls it.
  static void InitTestCrashReporter();

  // --- Resource update ---
  void Update() override;
  engine::Routine checkUpdate();
  void StartCheckUpdate();
  void UpdateDownLoad();
  void SetDownloadView(const std::string& str, float progress);

  // --- Entering the game ---
  engine::Task<void> EnterGame();
  void DelayActionFunc(float time, std::function<void()> cb);
  void InvokeDelayAction();
  void Skip();

  // --- Errors and restart ---
  void UpdateError(const std::string& msg, std::int32_t type);
  engine::Task<void> StartCheckVersion();

  // --- Members, in declaration order ---
  engine::Ref<engine::SceneObject> mgr;
  engine::Ref<engine::SceneObject> downLoad;

 private:
  friend struct AddressableUpdaterTestPeer;

  bool checkingUpdate = false;
  bool needUpdate = false;
  bool isUpdating = false;
  std::shared_ptr<UpdateHelp> UpdataHelp;
  float checkUpdateTime = 0;
  float updateRefreshTime = 0;
  static constexpr float UPDATA_TIME = 0.1f;
  static constexpr float CHECKTIMEMAX = 12.2f;
  static constexpr float CHECK_ERR_TIME = 38.5f;

 public:
  float SHOW_TIME = 3.6f;

 private:
  std::string addressGameScene = "GameScene";

 public:
  bool mustUpdate = false;

 private:
  bool canEnter = false;
  float showTime = 0;
  float downTime = 0;
  float downProgress = 0;
  bool downChange = true;
  std::shared_ptr<ServerData> server;
  // Kept as the catalog's location indices: a big catalog lists tens of thousands.
  engine::content::ContentLocationList downLoadLocations;
  engine::content::OperationHandle downloadHandler;
  engine::WallClock::Clock::time_point downDateTime{};
  std::function<void()> delayAction;
  engine::Ref<UpdateView> view;
  std::vector<std::string> sceneObjList;
  std::int32_t sceneStauts = 0;
  engine::content::LoadedScene ugui;
  engine::Ref<engine::SceneObject> reportObj;
  float runtime = 0;
  engine::content::ContentHandle<engine::content::LoadedScene> sceneAsy;

  // --- Resource update ---
  // The download step, run nested in checkUpdate: it goes on in the frame it starts in
  // unless the size query needs a few frames.
  engine::Routine download();
  bool isBigSize(std::int64_t size);
  // Tells UpdateProgress that the download of `size` bytes began.
  void PublishDownload(std::int64_t size);
  std::int64_t askedSize_ = 0;  // the size the download question named
  void sureToDownLoad();
  void CheckFinsh();
  void CheckForCatalogTimeOut();

  // --- Entering the game ---
  void OnSceneLoaded(const engine::content::ContentHandle<engine::content::LoadedScene>& handle);
  void ChangeUguiScene();
  void CleanSceneObject();
  void ClearAddressHander();

  // --- Errors and restart ---
  // The log hook: may be called on any thread.
  void CaptureLog(const std::string& condition, const std::string& stacktrace,
                  engine::LogType type);
  void reStartApp();

  // --- Links to the subsystems the start-up hands over to ---
  // The view on mgr.
  engine::Ref<UpdateView> FindUpdateView() const;
  // Creates UpdataHelp and calls its init with server, this launcher and view.
  void CreateUpdateHelp();
  // The content system's initialisation (InitAA); cb(true) once it has initialised.
  void InitAA(std::function<void(bool)> cb);

  engine::Log::HookId logHook_ = 0;
  // CaptureLog reacts inline on this thread (the main loop's: the launcher is built there) and
  // posts from any other, tagged with the content-system initialisation that was running.
  std::thread::id mainThreadId_ = std::this_thread::get_id();
  std::atomic<std::uint64_t> initialisationCount_{0};
};

}  // namespace velmor::host

// The launcher's start-up: construction, start, the log viewer switch, InitServer with the SDK
// wait and the version gate, the crash reporter, destruction.

#include "host/launcher/AddressableUpdater.h"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/app/Application.h"
#include "engine/core/Awaiters.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneLoadContext.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "host/config/GameBuildConfig.h"
#include "host/launcher/CrashReporter.h"
#include "host/sdk/AotSdkMgr.h"

namespace velmor::host {

using engine::Application;
using engine::Log;
using engine::Prefs;
using engine::Ref;
using engine::RuntimePlatform;
using engine::SceneObject;
using engine::Task;

namespace {

Ref<SceneObject> FindByName(const Ref<SceneObject>& object, const std::string& name) {
  if (object->name() == name) return object;
  for (const Ref<SceneObject>& child : object->children()) {
    if (Ref<SceneObject> found = FindByName(child, name)) return found;
  }
  return {};
}

// The log viewer is usually authored hidden, and finding by name sees only active objects:
// look through every live scene, active or not.
Ref<SceneObject> FindIncludingInactive(const std::string& name) {
  for (engine::Scene* scene : engine::SceneManager::Instance().LiveScenes()) {
    for (const Ref<SceneObject>& root : scene->GetRootObjects()) {
      if (Ref<SceneObject> found = FindByName(root, name)) return found;
    }
  }
  return {};
}

}  // namespace

void AddressableUpdater::Register() {
  engine::ComponentRegistry::Register<AddressableUpdater>(TYPE_NAME);
}

AddressableUpdater::AddressableUpdater() {
  // The engine calls this by name when a delay of DelayActionFunc runs out.
  RegisterMethod("InvokeDelayAction", [this] { InvokeDelayAction(); });
}

AddressableUpdater::~AddressableUpdater() = default;

void AddressableUpdater::Deserialize(const nlohmann::json& fields, engine::SceneLoadContext& ctx) {
  mgr = ctx.ObjectField(fields, "mgr");
  downLoad = ctx.ObjectField(fields, "downLoad");
  auto showTimeField = fields.find("SHOW_TIME");
  if (showTimeField != fields.end()) {
    if (!showTimeField->is_number()) ctx.Fail("field \"SHOW_TIME\" must be a number of seconds");
    SHOW_TIME = showTimeField->get<float>();
  }
}

void AddressableUpdater::Start() {
  sceneObjList.push_back("Mgr");
  sceneObjList.push_back("EventSystem");
  sceneObjList.push_back("Directional Light");

  view = FindUpdateView();
  InitReporter();

  // Runs up to its first wait; nobody awaits it.
  Task<void> startUp = InitServer();

  for (const char* name : {"Canvas", "Camera"}) {
    Ref<SceneObject> object = SceneObject::Find(name);
    if (object) engine::KeepAcrossSceneLoads(object);
  }

  // The hook may run on any thread: it holds the launcher weakly and leaves the reaction to
  // CaptureLog, which hands everything that touches the view to the main loop.
  std::weak_ptr<Component> weakSelf = weak_from_this();
  logHook_ = Log::AddHook([weakSelf](const std::string& condition, const std::string& stackTrace,
                                     engine::LogType type) {
    std::shared_ptr<Component> self = weakSelf.lock();
    if (!self || self->IsDestroyed()) return;
    static_cast<AddressableUpdater&>(*self).CaptureLog(condition, stackTrace, type);
  });
}

void AddressableUpdater::OnDestroy() {
  Log::Info("AddressableUpdater OnDestroy");
  if (logHook_ != 0) Log::RemoveHook(logHook_);
  logHook_ = 0;
}

void AddressableUpdater::InitReporter() {
  const std::string name = Application::settings().logViewerObjectName;
  if (name.empty()) return;
  Ref<SceneObject> found = FindIncludingInactive(name);
  if (!found) return;
  reportObj = found;
  bool isRelLog = GameBuildConfig::Instance().IsRelLog();
  reportObj->SetActive(isRelLog);
  SetReportEnable(isRelLog);
}

void AddressableUpdater::SetReportEnable(bool bActive) {
  if (!reportObj) return;
  bool windowsEditor = Application::platform() == RuntimePlatform::WindowsEditor;
  reportObj->SetActive(bActive || windowsEditor);
}

Task<void> AddressableUpdater::InitServer() {
  // The task outlives frames; keep the C++ object while it runs.
  std::shared_ptr<Component> keepAlive = shared_from_this();

  showTime = 0;
  canEnter = false;

  GameBuildConfig& config = GameBuildConfig::Instance();
  Task<bool> refresh = config.InitConfigFormSteamAsset();
  try {
    co_await refresh;
  } catch (const std::exception& e) {
    // A packaged file that exists but cannot be read must not leave the launcher screen
    // standing without a word: say which file, and go on with the values in force.
    Log::ErrorF("InitConfigFormSteamAsset failed, going on with the configuration in force: {}",
                e.what());
  }
  if (IsDestroyed()) co_return;

  server = config._server;
  CreateUpdateHelp();

  // Shared with the SDK callback, which may run on a native thread.
  auto initSDk = std::make_shared<std::atomic<bool>>(false);
  Log::Info(std::string("velmor ,initSDk is") + (initSDk->load() ? "True" : "False"));
  AotSdkMgr::Instance().InitSdk([initSDk](bool /*isSuccess*/) {
    initSDk->store(true);
    Log::Info(std::string("velmor ,initSDk2 is") + (initSDk->load() ? "True" : "False"));
  });
  engine::WaitUntilAwaiter sdkReady = engine::WaitUntil([initSDk] { return initSDk->load(); });
  co_await sdkReady;
  if (IsDestroyed()) co_return;

  // Version gate. On Android the first start under an application version runs from the
  // packed content (the entry flag is written once the downloadable code has loaded).
  std::int32_t entryFlag = 1;
  if (Application::platform() == RuntimePlatform::Android) {
    const std::string version = Application::version();
    entryFlag = Prefs::GetInt("iEnterGame_" + version, 0);
    if (entryFlag == 0) {
      const std::string previousKey = "iEnterGame_" + Prefs::GetString("iVersion", "");
      if (Prefs::HasKey(previousKey)) Prefs::DeleteKey(previousKey);
      Prefs::SetString("iVersion", version);
    }
  }
  Log::Info(fmt::format("iEnterGame , is{}", entryFlag));

  const GameBuildStruct& record = config._versionConfig;
  if (record.IsUpdate && entryFlag != 0) {
    Task<void> check = StartCheckVersion();
    co_return;
  }

  if (!record.IsRel || record.IsRelLog) SetReportEnable(true);
  std::weak_ptr<Component> weakSelf = weak_from_this();
  InitAA([weakSelf](bool initialised) {
    std::shared_ptr<Component> self = weakSelf.lock();
    if (!self || self->IsDestroyed()) return;
    auto& updater = static_cast<AddressableUpdater&>(*self);
    // A content system that cannot start leaves nothing to enter: say so, with a restart.
    if (!initialised) {
      updater.UpdateError("初始化异常，请重试。(2)", 100);
      return;
    }
    Task<void> enter = updater.EnterGame();
  });
}

void AddressableUpdater::InitTestCrashReporter() {
  Log::Info("InitTestCrashReporter");
  const std::string appId = Application::settings().crashReporterAppId;
  if (!CrashReporter::IsValidAppId(appId)) {
    Log::Error(
        "InitTestCrashReporter: the crash reporter application id setting is not 10 "
        "hexadecimal characters; the crash reporter stays off");
    return;
  }
  CrashReporter& reporter = CrashReporter::Current();
  reporter.Init(appId);
  reporter.SetDebugMode(GameBuildConfig::Instance().IsRelLog());
}

}  // namespace velmor::host

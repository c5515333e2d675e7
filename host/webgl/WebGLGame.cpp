/*
 * Drives the web start scene from a version check to the game scene as a chain of coroutines.
 * Start launches RunStart, which binds the tip dialog and then runs InitStart: version check,
 * content system, code, scene load. checkVersion passes its finding on through the content
 * system's settings file name, so it has to finish before InitAA. A positive result code stops the
 * chain at the tip, whose button enters InitStart again. Nobody awaits the outer flows, so they
 * hold a shared pointer that keeps the component alive across their waits.
 */
#include "host/webgl/WebGLGame.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <optional>

#include "engine/app/FileSystem.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/Awaiters.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpRequest.h"
#include "engine/json/Json.h"
#include "engine/log/Log.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "host/config/GameBuildConfig.h"
#include "host/launcher/LauncherMessages.h"
#include "host/version/UrlVersionData.h"

namespace velmor::host::Script::Update {

using engine::Log;
using engine::Ref;
using engine::SceneObject;
using engine::Task;
using engine::content::ContentHandle;
using engine::content::ContentSystem;
using engine::content::LoadedScene;
using engine::content::LoadSceneMode;
using engine::content::OperationHandle;
using engine::content::OperationStatus;

// Scene files refer to the component by this name, so it must be registered before the start scene
// loads.
void WebGLGame::Register() { engine::ComponentRegistry::Register<WebGLGame>(TYPE_NAME); }

void WebGLGame::Start() {
  for (const char* name : {"Canvas", "Camera"}) {
    Ref<SceneObject> object = SceneObject::Find(name);
    if (object) engine::KeepAcrossSceneLoads(object);
  }
  // Runs up to its first wait; nobody awaits it.
  Task<void> start = RunStart();
}

Task<void> WebGLGame::RunStart() {
  // The flow outlives frames; keep the C++ object while it runs.
  std::shared_ptr<Component> keepAlive = shared_from_this();
  // InitView has to finish first, because a failed check in InitStart writes to tipView and
  // tipText.
  Task<bool> view = InitView();
  co_await view;
  Task<bool> start = InitStart();
  co_await start;
}

Task<bool> WebGLGame::InitView() {
  // The scene must hold these exact paths: each object found is used at once to reach the next.
  popup_layer = SceneObject::Find("Canvas/popup_layer");
  tipView = popup_layer->FindChild("updatetips_webgl");
  tipText = tipView->FindChild("Update/text")->GetComponent<engine::Text>();
  tipBtn = tipView->FindChild("BtnSure")->GetComponent<engine::Button>();
  // The button sits under "Canvas", which outlives the start scene, so its listener holds only a
  // weak pointer. A strong one would tie this component's lifetime to the button's.
  std::weak_ptr<Component> weakSelf = weak_from_this();
  tipBtn->AddListener([weakSelf] {
    std::shared_ptr<Component> self = weakSelf.lock();
    if (self) static_cast<WebGLGame&>(*self).TipsBtnClick();
  });
  co_return true;
}

Task<bool> WebGLGame::InitStart() {
  std::shared_ptr<Component> keepAlive = shared_from_this();
  Task<std::int32_t> check = StartCheckVersion();
  const std::int32_t r = co_await check;
  if (r > 0) {
    tipView->SetActive(true);
    // The message constant brings the opening parenthesis and the format adds the closing one, so
    // result 2 ends the text with "(2)".
    tipText->text = fmt::format("{}{})", messages::WEB_START_CHECK_FAILED, r);
    co_return false;
  }
  // The bool is not examined. After a failed initialisation the flow still reaches the code
  // loading, and an exception raised there ends it before EnterGame.
  Task<bool> content = InitAA();
  co_await content;
  Task<bool> code = GameBuildConfig::Instance().LoadAssembliesToWebGL();
  co_await code;
  EnterGame();
  co_return true;
}

Task<std::int32_t> WebGLGame::StartCheckVersion() {
  std::shared_ptr<Component> keepAlive = shared_from_this();
  Task<std::int32_t> first = checkVersion(1);
  std::int32_t r = co_await first;
  // Zero ends the attempts at once. Results are not combined: after 2, 3 and 2 the caller gets the
  // last 2.
  if (r <= 0) co_return r;

  co_await engine::Delay(SECOND_ATTEMPT_DELAY_MS);
  Task<std::int32_t> second = checkVersion(2);
  r = co_await second;
  if (r <= 0) co_return r;

  co_await engine::Delay(THIRD_ATTEMPT_DELAY_MS);
  Task<std::int32_t> third = checkVersion(3);
  r = co_await third;
  co_return r;
}

Task<std::int32_t> WebGLGame::checkVersion(std::int32_t time) {
  std::shared_ptr<Component> keepAlive = shared_from_this();
  Log::Info(fmt::format("checkVersion time = {}", time));

  GameBuildConfig& config = GameBuildConfig::Instance();
  // A reference that is read again after the request wait, for IsRel, so the configuration record
  // must stay in place until then.
  const GameBuildStruct& record = config._versionConfig;
  if (!record.IsUpdate) co_return 0;

  // Only the exact text "2" selects "xg"; "20" gives "wx". Version "2", server 5 and a release
  // build make "xg_5_1".
  const std::string key = fmt::format("{0}_{1}_{2}", record.BaseResVersion == "2" ? "xg" : "wx",
                                      record.ServerID, record.IsRel ? "1" : "0");
  const std::string url =
      (config._server ? config._server->login_url : std::string()) + "/version?key=" + key;
  Log::Info(url);

  std::shared_ptr<engine::HttpRequest> request;
  std::optional<std::string> error;
  // Catches only what is raised while the request is created and started. A failure after that
  // shows in result() instead.
  try {
    request = engine::HttpClient::Get(url);
    request->SetTimeout(VERSION_TIMEOUT_SECONDS);
    request->Send();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error) {
    Log::Info("checkVersion is error" + *error);
    co_return 1;
  }
  co_await request;
  // The result is not examined: a failed request goes on with whatever text it has (usually
  // none), which the mapping below turns into 2. Its reason is worth a line all the same.
  if (request->result() != engine::HttpResult::Success) {
    Log::WarningF("checkVersion: the request ended with {} {}",
                  engine::HttpResultName(request->result()), request->error());
  }

  const std::string text = request->text();
  Log::Info(text);
  engine::JsonResult<UrlVersionData> decoded = engine::Json::FromJson<UrlVersionData>(text);
  // HasValue is tested first because Value is read only for a decoded reply. Valid JSON without
  // versionData ends the same way as text that does not decode.
  if (!decoded.HasValue() || !decoded.Value().versionData) {
    Log::Info("热更接口返回数据错误！");
    if (decoded.IsError()) Log::Info(decoded.Error());
    co_return 2;
  }
  const VersionData& versionData = *decoded.Value().versionData;
  std::optional<std::string> hash = versionData.hash;
  // A development build takes dev_hash alone; a missing one does not fall back to hash.
  if (!record.IsRel) hash = versionData.dev_hash;
  if (!hash || hash->empty()) {
    Log::Error("热更接口返回数据错误！hash 或 dev_hash 为null");
    co_return 3;
  }
  // The value names a file the content system reads: from outside, so it must stay one plain
  // file-name component (a hash), never a path or an address of its own.
  if (!engine::FileSystem::IsPlainFileName(*hash)) {
    Log::Info("热更接口返回数据错误！");
    Log::Error("checkVersion: the selected hash is not a plain file name: " + *hash);
    co_return 2;
  }
  Log::Info("------addressable_res--hash = " + *hash);
  // InitAA initialises with this name, so it is set only once the value has passed the checks
  // above.
  ContentSystem::SetSettingsFileName(*hash);
  co_return 0;
}

Task<bool> WebGLGame::InitAA() {
  std::shared_ptr<Component> keepAlive = shared_from_this();
  OperationHandle init = ContentSystem::StartInitialize();
  // Awaited without raising: the status is looked at below.
  co_await init.Operation();
  if (init.Status() == OperationStatus::Failed) {
    Log::Info("WebGLGame InitAA: " + init.OperationException());
    Log::Info("WebGLGame InitAA 初始化异常，请重试。(0)");
  } else if (init.Status() == OperationStatus::Succeeded) {
    Log::Info("WebGLGame InitAA success");
  }
  // Released only after the status and the exception text have been read.
  ContentSystem::Release(init);
  co_await engine::Delay(1);
  co_return true;
}

void WebGLGame::EnterGame() {
  sceneAsy = ContentSystem::StartSceneLoad(addressGameScene, LoadSceneMode::Single, false,
                                           SCENE_LOAD_PRIORITY);
  // The completion may come after this object is gone (the game scene replaces the start
  // scene only when it activates, but keep the C++ object either way).
  std::shared_ptr<Component> self = shared_from_this();
  sceneAsy.Completed([self](const ContentHandle<LoadedScene>& done) {
    static_cast<WebGLGame&>(*self).OnSceneLoaded(done);
  });
}

void WebGLGame::OnSceneLoaded(const ContentHandle<LoadedScene>& handle) {
  // A succeeded handle without a result counts as a failure too.
  const LoadedScene* loaded =
      handle.Status() == OperationStatus::Succeeded ? handle.ResultOrNull() : nullptr;
  if (loaded == nullptr) {
    Log::Error("Failed to load scene at address: " + addressGameScene);
    return;
  }
  Log::Info("WebGLGame: the game scene loaded, activating it");
  // The result is reached through a pointer to const, so activation is called on a local copy.
  LoadedScene scene = *loaded;
  scene.ActivateAsync();
}

void WebGLGame::TipsBtnClick() {
  // Hidden before InitStart is called, since that runs up to its first wait within this call.
  if (tipView) tipView->SetActive(false);
  Task<bool> again = InitStart();
}

void WebGLGame::SetTips(const std::string& str) {
  if (!tipText.Empty()) tipText->text = str;
}

}  // namespace velmor::host::Script::Update

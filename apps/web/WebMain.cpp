// The browser build's start: the mini-game flow of the package's "WebLauncherScene" in the
// page, frame by frame on the browser's animation frames.
//
// The page passes its options as the module's arguments:
//   --login-url URL      the version service (replaces the selected server's login_url)
//   --content-host URL   the content download host (catalog and bundle roots derive from it)
//   --language TAG       the system language (default "zh-Hans")
// The package is the folder preloaded at /package; the writable data folder is /data on
// IndexedDB. What the launcher shows goes to the page after every frame in which it changed.

#include <emscripten.h>
#include <fmt/format.h>

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/player/LauncherScreenState.h"
#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/app/FileSystem.h"
#include "engine/code/GameEntry.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/log/Log.h"
#include "engine/page/PageFunctions.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/UiComponents.h"
#include "engine/web/BrowserFileSystem.h"
#include "engine/web/BrowserFrameDriver.h"
#include "engine/web/BrowserStorage.h"
#include "engine/web/FetchHttpTransport.h"
#include "engine/web/WebPageFunctions.h"
#include "host/config/GameBuildConfig.h"
#include "host/gamecode/VelmorModule.h"
#include "host/webgl/WebGLGame.h"

extern "C" {
// From the module's JavaScript library.
void velmor_page_show(const char* stateJson);
void velmor_page_log(int level, const char* line);
}

namespace {

using velmor::engine::FrameLoop;
using velmor::engine::Log;
using velmor::player::LauncherScreenState;

constexpr const char* PACKAGE_FOLDER = "/package";
constexpr const char* DATA_FOLDER = "/data";
constexpr const char* WEB_LAUNCHER_SCENE = "WebLauncherScene";
constexpr const char* GAME_SCENE = "GameScene";

struct WebOptions {
  std::string loginUrl;
  std::string contentHost;
  std::string language = "zh-Hans";
};

WebOptions g_options;
std::string g_lastShown;

// What the page draws: the launcher's status and tip dialog, the active scene, and the game
// code's greeting once it ran.
std::string ScreenJson() {
  const LauncherScreenState s = LauncherScreenState::Read();
  nlohmann::json j;
  j["status"] = s.status;
  j["tipShown"] = s.tipShown;
  j["tipTitle"] = s.tipTitle;
  j["tipText"] = s.tipText;
  j["tipButton"] = s.tipButton;
  j["scene"] = velmor::engine::SceneManager::Instance().GetActiveScene().name();
  if (velmor::engine::code::GameEntry::StartedCount() > 0) {
    j["greeting"] = velmor::engine::code::GameEntry::LastResult();
  }
  return j.dump();
}

void ShowIfChanged() {
  std::string state = ScreenJson();
  if (state == g_lastShown) return;
  g_lastShown = std::move(state);
  velmor_page_show(g_lastShown.c_str());
}

void Fail(const std::string& why) {
  Log::Error("velmor-web: " + why);
  nlohmann::json j;
  j["failed"] = why;
  velmor_page_show(j.dump().c_str());
}

void Start() {
  using namespace velmor;
  engine::FileSystem::SetBackend(std::make_unique<engine::web::BrowserFileSystem>());
  std::shared_ptr<engine::ApplicationPackage> package;
  try {
    package = engine::ApplicationPackage::Open(PACKAGE_FOLDER);
  } catch (const std::exception& e) {
    Fail(std::string("unusable package: ") + e.what());
    return;
  }
  const std::optional<std::string> sceneJson = package->LoadResourceText(WEB_LAUNCHER_SCENE);
  if (!sceneJson) {
    Fail(fmt::format("the package has no {} among its resources", WEB_LAUNCHER_SCENE));
    return;
  }
  const std::string appId = package->Manifest().applicationId;
  const std::string data = engine::FileSystem::IsPlainFileName(appId)
                               ? std::string(DATA_FOLDER) + "/" + appId
                               : std::string(DATA_FOLDER) + "/app";
  engine::FileSystem::CreateDirectories(data, nullptr);

  engine::DeviceProfile profile;
  profile.platform = engine::RuntimePlatform::WebGl;
  profile.systemLanguage = g_options.language;
  profile.dataDirectory = data;
  if (!g_options.contentHost.empty()) profile.settings.contentHost = g_options.contentHost;
  try {
    engine::Application::Setup(package, profile);
  } catch (const std::exception& e) {
    Fail(std::string("unusable package: ") + e.what());
    return;
  }

  Log::SetConsole(Log::Console::All);
  Log::AddHook([](const std::string& condition, const std::string&, engine::LogType type) {
    velmor_page_log(static_cast<int>(type), condition.c_str());
  });
  Log::InfoF("velmor-web: package {} ({} {}), data {}", package->Path(),
             engine::Application::identifier(), engine::Application::version(), data);

  engine::Prefs::Open(data);
  FrameLoop& loop = FrameLoop::Main();
  engine::HttpClient::SetTransport(std::make_unique<engine::web::FetchHttpTransport>());
  engine::HttpClient::SetMainQueue(loop.Queue());
  if (engine::Application::settings().httpBodyCap > 0) {
    engine::HttpClient::SetBodyCap(
        static_cast<std::size_t>(engine::Application::settings().httpBodyCap));
  }
  host::GameBuildConfig::SetLoginUrlOverride(g_options.loginUrl);
  engine::page::PageFunctions::Install(std::make_shared<engine::web::WebPageFunctions>());
  loop.UseRealClock(60.0);

  engine::UiComponents::Register();
  engine::code::GameEntry::Register();
  host::Script::Update::WebGLGame::Register();
  host::VelmorModule::Register();

  try {
    engine::SceneManager::Instance().LoadScene(WEB_LAUNCHER_SCENE, *sceneJson, true);
  } catch (const std::exception& e) {
    Fail(std::string("unusable launcher scene: ") + e.what());
    return;
  }
  loop.SetDriver(std::make_unique<engine::web::BrowserFrameDriver>(&ShowIfChanged));
  loop.Run();
}

}  // namespace

// The page's tip button: clicks the launcher's tip dialog button. 1 when a listener ran.
extern "C" EMSCRIPTEN_KEEPALIVE int velmor_web_press_tip() {
  return LauncherScreenState::PressTipButton() ? 1 : 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--login-url") {
      g_options.loginUrl = args[i + 1];
    } else if (args[i] == "--content-host") {
      g_options.contentHost = args[i + 1];
    } else if (args[i] == "--language") {
      g_options.language = args[i + 1];
    } else {
      Fail("unknown option " + args[i]);
      return 2;
    }
  }
  if (args.size() % 2 != 0) {
    Fail("option " + args.back() + " needs a value");
    return 2;
  }
  velmor::engine::web::BrowserStorage::Mount(DATA_FOLDER, [] {
    try {
      Start();
    } catch (const std::exception& e) {
      Fail(std::string("the start failed: ") + e.what());
    }
  });
  return 0;
}

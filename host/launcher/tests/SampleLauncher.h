#pragma once
// The sample application package as built, copied to a temporary folder and adjusted per test
// (build record, servers, splash, launcher scene fields), with its content download host and
// version service on a loopback server. The launcher scene loads and runs on the main loop
// with the real content system, SQLite preferences and HTTP client; an SDK that records the
// analytics texts it is handed stands in for the native one.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SampleContentPaths.h"
#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/code/GameEntry.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/http/testing/TestServer.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/UpdateView.h"
#include "velmor/SamplePaths.h"

namespace velmor::host {

// The launcher's private state, for the tests that set up or read a state directly.
struct AddressableUpdaterTestPeer {
  AddressableUpdater& u;
  std::int32_t& sceneStauts() { return u.sceneStauts; }
  float& showTime() { return u.showTime; }
  bool& canEnter() { return u.canEnter; }
  bool& checkingUpdate() { return u.checkingUpdate; }
  float& checkUpdateTime() { return u.checkUpdateTime; }
  std::string& addressGameScene() { return u.addressGameScene; }
  engine::content::OperationHandle& downloadHandler() { return u.downloadHandler; }
  engine::content::ContentLocationList& downLoadLocations() { return u.downLoadLocations; }
  engine::content::LoadedScene& ugui() { return u.ugui; }
  std::atomic<std::uint64_t>& initialisationCount() { return u.initialisationCount_; }
  engine::Ref<UpdateView>& view() { return u.view; }
  void download() { u.StartRoutine(u.download()); }
};

namespace testing {

namespace fs = std::filesystem;

// An SDK that keeps every analytics text it is handed.
struct RecordingSdk : AotBaseSdk {
  static inline std::vector<std::string> reports;
  void GameReport(const std::string& jsonStr) override { reports.push_back(jsonStr); }
};

inline int CountReports(const std::string& part) {
  int n = 0;
  for (const std::string& r : RecordingSdk::reports) n += r.find(part) != std::string::npos;
  return n;
}

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Chained: SampleOptions().Splash(false).ShowTime(0).
struct SampleOptions {
  bool isUpdate = false;  // false: the direct start from the packed content
  bool withSplash = true;
  std::optional<float> showTimeField;  // the scene's SHOW_TIME field
  bool breakPackedCatalog = false;     // the packed catalog's bytes no longer match its digest
  // The development build's test code download, from the loopback server's "/dev/" folder
  // holding these code files of the sample content.
  std::optional<std::vector<std::string>> testCodeFiles;

  SampleOptions& Splash(bool on) { return withSplash = on, *this; }
  SampleOptions& ShowTime(float seconds) { return showTimeField = seconds, *this; }
  SampleOptions& BrokenPackedCatalog() { return breakPackedCatalog = true, *this; }
  SampleOptions& TestCodeDownload(std::vector<std::string> files) {
    return testCodeFiles = std::move(files), *this;
  }
};

class SampleLauncher {
 public:
  explicit SampleLauncher(SampleOptions options = {}) : options_(options) {
    engine::Log::SetConsole(engine::Log::Console::ErrorsOnly);
    server.ServeFolder("/update/", VELMOR_SAMPLE_CONTENT_UPDATE_DIR);
    const fs::path package = fs::path(dir / "package");
    fs::copy(VELMOR_SAMPLE_PACKAGE_DIR, package, fs::copy_options::recursive);

    nlohmann::json manifest = nlohmann::json::parse(Slurp(package / "package.json"));
    manifest["settings"]["contentHost"] = server.Url("");
    manifest["settings"]["devServerBaseUrl"] = server.Url("/dev/");
    WriteFile((package / "package.json").string(), manifest.dump());

    for (const char* folder : {"assets", "resources"}) {
      fs::path record = package / folder / "buildconfig.json";
      nlohmann::json build = nlohmann::json::parse(Slurp(record));
      build["IsUpdate"] = options_.isUpdate;
      if (options_.testCodeFiles) build["ResVersion"] = "20709082";  // the test download's mark
      WriteFile(record.string(), build.dump());
      fs::path servers = package / folder / "server.json";
      if (fs::exists(servers)) {
        nlohmann::json list = nlohmann::json::parse(Slurp(servers));
        for (const char* key : {"servers", "defaults"}) {
          for (auto& entry : list[key]) entry["login_url"] = server.Url("/login");
        }
        WriteFile(servers.string(), list.dump());
      }
    }
    if (options_.testCodeFiles) {
      const fs::path source = fs::path(VELMOR_SOURCE_DIR) / "apps/sample/content/src";
      for (const std::string& file : *options_.testCodeFiles) {
        WriteFile(dir / ("dev/" + file), Slurp(source / file));
      }
      server.ServeFolder("/dev/", dir / "dev");
    }
    if (!options_.withSplash) fs::remove(package / "assets" / "splash.png");
    if (options_.breakPackedCatalog) {
      for (const auto& entry : fs::directory_iterator(package / "assets" / "catalog")) {
        WriteFile(entry.path().string(), "not a catalog");
      }
    }

    nlohmann::json scene =
        nlohmann::json::parse(Slurp(package / "resources" / "LauncherScene.json"));
    if (options_.showTimeField) {
      for (auto& object : scene.at("objects")) {
        if (object.at("name") != "Mgr") continue;
        for (auto& component : object.at("components")) {
          if (component.at("type") == "AddressableUpdater") {
            component["fields"]["SHOW_TIME"] = *options_.showTimeField;
          }
        }
      }
    }
    sceneJson_ = scene.dump();

    engine::DeviceProfile profile;
    profile.dataDirectory = dir / "data";
    profile.systemLanguage = "zh-Hans";
    engine::Application::Setup(engine::ApplicationPackage::Open(package.string()), profile);
    engine::Prefs::Open(profile.dataDirectory);
    // The launcher texts in simplified Chinese.
    engine::Prefs::SetInt("languageTypeKey", 1);
    engine::HttpClient::SetMainQueue(engine::FrameLoop::Main().Queue());
    engine::FrameLoop::Main().UseFixedStep(1.0 / 30.0);
    engine::UiComponents::Register();
    UpdateView::Register();
    AddressableUpdater::Register();
    AotCanvasScalerMatchReso::Register();
    AotResolutionFitRoot::Register();
    engine::code::GameEntry::Register();
    AotSdkMgr::SetPlatformSdkFactory(
        [](engine::RuntimePlatform) { return std::make_unique<RecordingSdk>(); });
  }

  // Loads the launcher scene; its first frame runs the launcher's start.
  void Start() {
    engine::SceneManager::Instance().LoadScene("LauncherScene", sceneJson_, true);
    engine::FrameLoop::Main().RunFrame();
    launcher = engine::SceneObject::Find("Mgr")->GetComponent<AddressableUpdater>();
    view = engine::SceneObject::Find("Mgr")->GetComponent<UpdateView>();
  }

  AddressableUpdaterTestPeer Peer() { return AddressableUpdaterTestPeer{*launcher}; }

  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 900) {
    return engine::FrameLoop::Main().RunUntil(pred, maxFrames);
  }
  // The game scene is active and its entry point has run the game code.
  static bool GameStarted() { return engine::code::GameEntry::StartedCount() > 0; }

  // The tip dialog as the player sees it.
  std::string TipText() const { return view->tipText ? view->tipText->text : "<no tip text>"; }
  bool TipShown() const { return view->tipView && view->tipView->activeInTree(); }
  std::string TipButtonLabel() const {
    if (!view->tipBtn) return "<no button>";
    engine::Ref<engine::Text> label =
        view->tipBtn->sceneObject()->FindComponentBelow<engine::Text>();
    return label ? label->text : "<no label>";
  }
  bool ClickTipButton() const { return view->tipBtn && view->tipBtn->Click(); }

  TempDir dir;
  engine::httptest::TestServer server;
  LogCapture log;
  engine::Ref<AddressableUpdater> launcher;
  engine::Ref<UpdateView> view;

 private:
  SampleOptions options_;
  std::string sceneJson_;
};

}  // namespace testing
}  // namespace velmor::host

/*
 * Drives one start of the launcher inside a test process and lets the test read what happened.
 * Building the harness makes the root folder and hooks the log; Start then prepares a package
 * copy, sets up the application on it and loads the launcher scene, after which the RunUntil
 * methods advance the main frame loop. Screen state is read from the live scene objects, while log
 * lines and analytics texts are collected in two process-wide lists behind one mutex. Server
 * replies that the launcher asks for early have to be in place before the frames run.
 */
#include "host/launcher/tests/flows/FlowHarness.h"

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "SampleContentPaths.h"
#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/app/DeviceProfile.h"
#include "engine/code/GameEntry.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/image/Sprite.h"
#include "engine/image/Texture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiQuery.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/sdk/AotBaseSdk.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/LanguageMgr.h"
#include "host/ui/UpdateView.h"
#include "velmor/SamplePaths.h"

namespace velmor::host::flowtest {

namespace fs = std::filesystem;
using engine::Ref;
using engine::SceneObject;

namespace {

// The address written in the package's server.json. Start swaps it for the test server's own; if
// the two texts stop matching, nothing is replaced and the launcher keeps the packed address.
constexpr const char* SAMPLE_SERVER_BASE = "http://127.0.0.1:8080";
// These four paths are relative to the "Canvas" object and must follow the scene's hierarchy.
constexpr const char* STATUS_TEXT = "ui_layer/updatePanel/bg/LoadingNode/Slider/JinDuText";
constexpr const char* TIP_DIALOG = "popup_layer/updatetips";
constexpr const char* NOTICE_PANEL = "popup_layer/HealthNotice_Panel";
constexpr const char* BACKGROUND = "ui_layer/updatePanel/bg/Image";

// Guards both lists below. It is not recursive, so code holding it must not call AnalyticsTexts or
// LogLines, which lock it too.
std::mutex& RecordMutex() {
  static std::mutex mutex;
  return mutex;
}
// Lives as long as the process and is not emptied by a new harness, so counts cover everything
// reported in this process.
std::vector<std::string>& Analytics() {
  static std::vector<std::string> texts;
  return texts;
}
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

// The desktop has no native SDK; this one records what the host hands it and is ready at once.
class RecordingSdk : public AotBaseSdk {
 public:
  void GameReport(const std::string& jsonStr) override {
    std::lock_guard<std::mutex> lock(RecordMutex());
    Analytics().push_back(jsonStr);
  }
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream closes at the end of its statement, so the file can be read back as soon as
// this returns.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The search resumes behind the inserted text, so a `to` that contains `from` still ends: "a" to
// "aa" in "aba" replaces at 0, then at 3, and gives "aabaa". `from` must not be empty, since an
// empty text matches at every position.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string LauncherText(int id) { return LanguageMgr::Instance().GetLanguageByCodeDefine(id); }

FlowHarness::FlowHarness(fs::path root) : root_(std::move(root)) {
  fs::create_directories(root_);
  // Recording begins here, so lines logged between construction and Start are kept as well. Only
  // the message is stored, not the other two arguments.
  logHook_ =
      engine::Log::AddHook([](const std::string& condition, const std::string&, engine::LogType) {
        std::lock_guard<std::mutex> lock(RecordMutex());
        Lines().push_back(condition);
      });
}

FlowHarness::~FlowHarness() { engine::Log::RemoveHook(logHook_); }

fs::path FlowHarness::SampleUpdateDir() { return VELMOR_SAMPLE_CONTENT_UPDATE_DIR; }

std::string FlowHarness::SampleCatalogHash() {
  for (const fs::directory_entry& entry : fs::directory_iterator(SampleUpdateDir() / "catalog")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("settings_", 0) == 0 && entry.path().extension() == ".json") {
      // Cuts off the 9 characters of "settings_" and the 5 of ".json": "settings_ab12.json" has
      // 18, which leaves 4, "ab12".
      return name.substr(9, name.size() - 9 - 5);
    }
  }
  throw std::runtime_error("the sample content has no settings file");
}

std::string FlowHarness::SampleBundleFile(const std::string& name) {
  for (const fs::directory_entry& entry : fs::directory_iterator(SampleUpdateDir() / "bundles")) {
    const std::string file = entry.path().filename().string();
    // The underscore belongs to the match, so that a name which merely begins another bundle's
    // name does not pick that one.
    if (file.rfind(name + "_", 0) == 0) return file;
  }
  throw std::runtime_error("the sample content has no bundle " + name);
}

std::string FlowHarness::VersionReply(const std::string& hash) const {
  // Doubled braces are literal ones for fmt. All four hash fields carry the same value, so the
  // reply selects one catalog whichever of them is read.
  return fmt::format(R"({{
  "apkData": {{"channel": "", "version": "1.0.0", "is_force": 0, "title": "", "content": "",
               "url": "", "size": "0"}},
  "versionData": {{"version": 1, "hash": "{0}", "dev_hash": "{0}", "notice": "",
                   "hash_ios": "{0}", "hash_ios_dev": "{0}", "catalog_url": "{1}",
                   "changebg": "", "dev_avg_hash": "", "avg_hash": "", "audit_ver": ""}},
  "packageDataList": []
}})",
                     hash, server_.Url("/update/catalog/"));
}

void FlowHarness::ServeSampleContent(const std::string& hash) {
  server_.ServeFolder("/update/", SampleUpdateDir());
  server_.SetReply("/version", engine::httptest::TestServer::Reply::Of(VersionReply(hash)));
}

void FlowHarness::Start(const StartOptions& options, double frameSeconds) {
  // The package copy names this run's server.
  fs::remove_all(packageDir());
  // Copied into a folder just removed, so edits of an earlier start do not linger. The data folder
  // is left alone, which is what lets a second start find its files.
  fs::copy(VELMOR_SAMPLE_PACKAGE_DIR, packageDir(), fs::copy_options::recursive);
  const std::string base = server_.Url("");
  const fs::path servers = packageDir() / "assets" / "server.json";
  // The old text is read completely before WriteText truncates the same file.
  WriteText(servers, ReplaceAll(ReadText(servers), SAMPLE_SERVER_BASE, base));
  if (options.buildConfig) {
    WriteText(packageDir() / "assets" / "buildconfig.json", *options.buildConfig);
  }
  // Runs after the server list and build record are written, so the edit sees and may override
  // both, and before the package is opened below.
  if (options.editPackage) options.editPackage(packageDir());

  engine::DeviceProfile profile;
  profile.platform = options.platform;
  profile.systemLanguage = "en";
  profile.networkReachability = options.network;
  profile.dataDirectory = dataDir().string();
  profile.settings.contentHost = base;
  profile.settings.catalogPublicKey = options.catalogPublicKey;
  engine::Application::Setup(engine::ApplicationPackage::Open(packageDir().string()), profile);
  engine::Prefs::Open(dataDir().string());
  // Written after Prefs is opened and before the scene loads, so the launcher meets them from its
  // first frame.
  for (const auto& [key, value] : options.textPrefs) engine::Prefs::SetString(key, value);
  engine::HttpClient::SetMainQueue(engine::FrameLoop::Main().Queue());
  // Frame time follows the number of frames, not the clock: the default limit of 3000 frames at
  // 1/30 s is 100 s of frame time.
  engine::FrameLoop::Main().UseFixedStep(frameSeconds);

  // The platform argument is ignored, so a start with the Android profile gets the recording SDK
  // too.
  AotSdkMgr::SetPlatformSdkFactory([](engine::RuntimePlatform) -> std::unique_ptr<AotBaseSdk> {
    return std::make_unique<RecordingSdk>();
  });
  // Component types are registered before LoadScene, which builds the launcher's objects from the
  // scene text.
  engine::UiComponents::Register();
  UpdateView::Register();
  AotCanvasScalerMatchReso::Register();
  AotResolutionFitRoot::Register();
  AddressableUpdater::Register();
  engine::code::GameEntry::Register();

  std::optional<std::string> scene =
      engine::Application::package()->LoadResourceText("LauncherScene");
  if (!scene) throw std::runtime_error("the sample package has no launcher scene");
  engine::SceneManager::Instance().LoadScene("Launcher", *scene, true);
}

bool FlowHarness::RunUntil(const std::function<bool()>& done, int maxFrames) {
  return engine::FrameLoop::Main().RunUntil(done, maxFrames);
}

bool FlowHarness::RunUntilGameStarted(int maxFrames) {
  // A tip also ends the wait, so a failed flow returns early instead of using up its frames; the
  // count is then read again, and a tip without started game code gives false.
  RunUntil([] { return engine::code::GameEntry::StartedCount() > 0 || ReadScreen().tipShown; },
           maxFrames);
  return engine::code::GameEntry::StartedCount() > 0;
}

bool FlowHarness::RunUntilTip(const std::string& text, int maxFrames) {
  // The whole text must match. A hidden dialog reads as empty text, so waiting for an empty one
  // would succeed at once.
  return RunUntil([&text] { return ReadScreen().tipText == text; }, maxFrames);
}

Screen FlowHarness::ReadScreen() {
  Screen screen;
  Ref<SceneObject> canvas = SceneObject::Find("Canvas");
  // Without a canvas the defaults stand: empty texts and every flag false.
  if (!canvas) return screen;
  screen.status = engine::UiQuery::ShownText(engine::UiQuery::ShownChild(canvas, STATUS_TEXT));
  if (Ref<SceneObject> tip = engine::UiQuery::ShownChild(canvas, TIP_DIALOG)) {
    screen.tipShown = true;
    screen.tipText = engine::UiQuery::ShownText(tip->FindChild("Update/text"));
    screen.tipButton = engine::UiQuery::ShownText(tip->FindChild("BtnSure/Text"));
  }
  screen.noticeShown = static_cast<bool>(engine::UiQuery::ShownChild(canvas, NOTICE_PANEL));
  if (Ref<SceneObject> background = canvas->FindChild(BACKGROUND)) {
    Ref<engine::Image> image = background->GetComponent<engine::Image>();
    // Each link is checked in turn, because a sprite can still refer to a texture that has been
    // destroyed; that counts as not loaded.
    screen.backgroundLoaded = image && image->sprite && image->sprite->GetTexture() &&
                              !image->sprite->GetTexture()->IsDestroyed();
  }
  return screen;
}

bool FlowHarness::PressTipButton() {
  Ref<SceneObject> sure = engine::UiQuery::ShownChild(
      engine::UiQuery::ShownChild(SceneObject::Find("Canvas"), TIP_DIALOG), "BtnSure");
  if (!sure) return false;
  Ref<engine::Button> button = sure->GetComponent<engine::Button>();
  return button && button->Click();
}

std::vector<std::string> FlowHarness::AnalyticsTexts() {
  // The copy is made while the lock is held, so callers can search it while further reports
  // arrive.
  std::lock_guard<std::mutex> lock(RecordMutex());
  return Analytics();
}

bool FlowHarness::HasAnalytics(const std::string& part) {
  for (const std::string& text : AnalyticsTexts()) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> FlowHarness::LogLines() const {
  std::lock_guard<std::mutex> lock(RecordMutex());
  return Lines();
}

bool FlowHarness::Logged(const std::string& line) const {
  // Compares the whole line, whereas LoggedContaining accepts a part of one.
  for (const std::string& l : LogLines()) {
    if (l == line) return true;
  }
  return false;
}

bool FlowHarness::LoggedContaining(const std::string& part) const {
  for (const std::string& l : LogLines()) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> FlowHarness::CachedBundles() const {
  std::vector<std::string> files;
  const fs::path cache = engine::content::ContentSystem::BundleCachePath();
  std::error_code ec;
  // With the error code, a cache folder that does not exist yet gives an empty list instead of an
  // exception.
  if (!fs::is_directory(cache, ec)) return files;
  // Directory order is unspecified and the names are not sorted, so a test expecting several
  // bundles should not rely on their order.
  for (const fs::directory_entry& entry : fs::directory_iterator(cache)) {
    if (entry.path().extension() == ".bundle") files.push_back(entry.path().filename().string());
  }
  return files;
}

std::string FlowHarness::ActiveSceneName() {
  return engine::SceneManager::Instance().GetActiveScene().name();
}

}  // namespace velmor::host::flowtest

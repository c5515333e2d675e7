// The version helper on a real launcher scene: a loopback version service and file host, the
// real HTTP client, SQLite preferences and files in a temporary data directory. The launcher's
// own start-up is held at its SDK wait (an SDK that never answers), so each test runs the
// version check itself on the launcher's helper.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/app/FileSystem.h"
#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ReplySignature.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/Sha256.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"
#include "engine/http/HttpClient.h"
#include "engine/http/testing/SentRequests.h"
#include "engine/http/testing/TestServer.h"
#include "engine/image/ImageEncoder.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "host/config/GameBuildConfig.h"
#include "host/content/AddressableMgr.h"
#include "host/content/VlBuild.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/platform/UFuncMgr.h"
#include "host/sdk/AotBaseSdk.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/LanguageMgr.h"
#include "host/ui/UpdateView.h"
#include "host/version/UpdateHelp.h"

namespace velmor::host {

// Gives the tests the launcher's helper and its content-check flag. Both are read from the live
// launcher at each call, so a test can poll them while frames run.
struct AddressableUpdaterTestPeer {
  static std::shared_ptr<UpdateHelp> Helper(AddressableUpdater& launcher) {
    return launcher.UpdataHelp;
  }
  static bool CheckingUpdate(AddressableUpdater& launcher) { return launcher.checkingUpdate; }
};

namespace {

using engine::FrameLoop;
using engine::Prefs;
using engine::Ref;
using engine::RuntimePlatform;
using engine::SceneObject;
using engine::httptest::TestServer;
namespace fs = std::filesystem;

// Holds the launcher's own start-up at the SDK wait.
class SilentSdk : public AotBaseSdk {
 public:
  // Gives no answer at all, so start-up sends no version request of its own and the tests can
  // count the requests to /login/version exactly.
  void InitSdk() override {}
};

class ChannelPlugin : public UFuncPluginsBase {
 public:
  // Lower case matters: the channel tests offer a "CH7" record as well and expect it to be passed
  // over.
  std::string GetChannelId() override { return "ch7"; }
};

// Throws when the file cannot be opened, so a sample file that was moved stops the test here with
// its name instead of failing later as unparsable empty JSON. VELMOR_SOURCE_DIR has to be defined
// when the test is compiled.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("missing source file " + relative);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A missing file reads as empty text, not as an error. Where absence is the point, the tests ask
// fs::exists instead.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates the parent directories and replaces an existing file. The stream is a temporary that
// closes at the end of the statement, so the data is written out before the function returns and
// the launcher may read it at once.
void WriteFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// A 4 by 4 image, 64 bytes of RGBA that start as opaque white, with the red byte of each pixel
// replaced. Different red values give different files. Tests call this again to compare a stored
// file, so the encoder must give the same bytes for the same pixels.
std::string Png(std::uint8_t red) {
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 255);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = red;
  std::vector<std::uint8_t> png = engine::image::ImageEncoder::EncodePng(4, 4, rgba);
  return std::string(png.begin(), png.end());
}

// A catalog and the settings file the packer writes beside it, both named by its digest.
struct CatalogPair {
  // SHA-256 of the catalog bytes in hex. It is the value a version reply selects by, and part of
  // both file names and request paths.
  std::string hash;
  std::string settings;
  std::string catalog;
};

// The digest comes first because the settings carry it twice, as the hash and inside the catalog
// address. The text is moved into the pair only at the end, when nothing needs its bytes any more.
// A pair made from other text therefore differs in every name built from it.
CatalogPair PairOf(std::string catalog) {
  namespace ec = engine::content;
  CatalogPair pair;
  pair.hash = ec::Sha256::ToHex(ec::Sha256::Of(catalog));
  ec::ContentSettings settings;
  settings.catalogHash = pair.hash;
  settings.catalogId = "{ContentRoot}/catalog/" + ec::ContentSettings::CatalogFileName(pair.hash);
  pair.settings = settings.ToJson();
  pair.catalog = std::move(catalog);
  return pair;
}

// Sets only dev_hash, the field a default Build (desktop, development) selects; a release build
// would find no hash in this reply. The text goes in unescaped, which suits hex digests and plain
// names.
std::string ReplyOf(const std::string& hash) {
  return R"({"versionData":{"dev_hash":")" + hash + R"("}})";
}

// Log lines with the game time at which they were written.
class LogLines {
 public:
  struct Line {
    std::string text;
    double time;
  };
  // The hook captures this, so the object has to stay where it is until the destructor removes the
  // hook; the mutex member already rules out copying and moving. The lock protects the list if a
  // line is logged on another thread while a test reads it.
  LogLines() {
    id_ =
        engine::Log::AddHook([this](const std::string& line, const std::string&, engine::LogType) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back({line, engine::Time::time()});
        });
  }
  ~LogLines() { engine::Log::RemoveHook(id_); }
  // Game time of the first line equal to (or, with prefix, starting with) text; -1 if none.
  double TimeOf(const std::string& text, bool prefix = false) const {
    // Game time starts at zero, so -1 cannot be mistaken for a real time, and Has can test for
    // zero or more. The rfind with position 0 looks at the start of the line only, which makes it
    // a starts-with test.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Line& l : lines_) {
      if (prefix ? l.text.rfind(text, 0) == 0 : l.text == text) return l.time;
    }
    return -1;
  }
  bool Has(const std::string& text) const { return TimeOf(text) >= 0; }
  bool HasPrefix(const std::string& text) const { return TimeOf(text, true) >= 0; }
  // Returns matches in the order they were logged. An empty prefix matches every line, which the
  // package fault test uses to search the whole log.
  std::vector<std::string> WithPrefix(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Line& l : lines_) {
      if (l.text.rfind(prefix, 0) == 0) out.push_back(l.text);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  engine::Log::HookId id_ = 0;
};

// The defaults describe a desktop development build on server 0. Tests fill this by position, as
// in {platform, isRel, serverId, auditCode}, so a new field belongs at the end and needs a
// default.
struct Build {
  RuntimePlatform platform = RuntimePlatform::Desktop;
  bool isRel = false;
  int serverId = 0;
  std::string auditCode;
  std::string replyPublicKey{};  // hex; empty: the package does not pin one
};

// The test framework builds a fresh fixture for each test, so the server's counts, the captured
// log and the data directory start empty. Start is not part of SetUp because a test first chooses
// its Build and may set isRelLog_. Most tests then set the replies, call RunCheck, and run further
// frames for the routines the check started.
class UpdateHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velmor-version-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, so it needs the writable buffer, and root_
    // can take the finished name only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not turn a passed test into a failed one.
    fs::remove_all(root_, ec);
  }

  // The application on a package whose build record and server list the test chooses, the
  // launcher scene loaded, and the launcher's helper created.
  void Start(const Build& build = {}) {
    // Builds a package in the temporary directory from the sample's own files, changing only what
    // the test chooses. Application, preferences, HTTP queue, factories, component types and
    // download roots are then all in place before the scene is loaded, because the launcher's
    // components start using them in the first frames.
    const std::string package = root_ + "/package";
    nlohmann::json manifest =
        nlohmann::json::parse(ReadSource("apps/sample/package/package.json"));
    if (!build.replyPublicKey.empty()) manifest["settings"]["replyPublicKey"] = build.replyPublicKey;
    WriteFile(package + "/package.json", manifest.dump());
    WriteFile(package + "/resources/LauncherScene.json",
              ReadSource("apps/sample/package/resources/LauncherScene.json"));
    nlohmann::json record =
        nlohmann::json::parse(ReadSource("apps/sample/package/resources/buildconfig.json"));
    record["IsRel"] = build.isRel;
    record["IsRelLog"] = isRelLog_;
    record["ServerID"] = build.serverId;
    record["auditCode"] = build.auditCode;
    WriteFile(package + "/resources/buildconfig.json", record.dump());
    nlohmann::json entry = {
        {"serverKey", "test"},
        {"name", "loopback"},
        {"login_url", server.Url("/login")}};
    nlohmann::json servers = {{"servers", {entry}}, {"defaults", nlohmann::json::array()}};
    // Writes serverId + 1 copies of the same entry, so that whichever index the build record
    // names, the default is the loopback server. Server 12 needs 13 entries.
    for (int i = 0; i <= build.serverId; ++i) servers["defaults"].push_back(entry);
    WriteFile(package + "/resources/server.json", servers.dump());

    engine::DeviceProfile profile;
    profile.platform = build.platform;
    profile.dataDirectory = root_ + "/data";
    profile.systemLanguage = "en";
    engine::Application::Setup(engine::ApplicationPackage::Open(package), profile);
    Prefs::Open(profile.dataDirectory);
    engine::HttpClient::SetMainQueue(FrameLoop::Main().Queue());
    // Each frame moves game time by exactly 1/30 second, whatever the real speed of the machine.
    // RunSeconds and the frame limits below count on this step.
    FrameLoop::Main().UseFixedStep(1.0 / 30.0);
    AotSdkMgr::SetPlatformSdkFactory([](RuntimePlatform) { return std::make_unique<SilentSdk>(); });
    UFuncMgr::SetPlatformPluginFactory(
        [](RuntimePlatform) { return UFuncPluginsBase::Create<ChannelPlugin>(); });
    engine::UiComponents::Register();
    UpdateView::Register();
    AddressableUpdater::Register();
    AotCanvasScalerMatchReso::Register();
    AotResolutionFitRoot::Register();
    // These roots belong to the process, not to the fixture. Setting them on every start replaces
    // whatever an earlier test left, such as a root taken from a version reply.
    VlBuild::catalog_url() = server.Url("/catalog/");
    VlBuild::bg_url() = server.Url("/bg/");

    std::optional<std::string> scene =
        engine::Application::package()->LoadResourceText("LauncherScene");
    ASSERT_TRUE(scene.has_value());
    engine::SceneManager::Instance().LoadScene("LauncherScene", *scene, true);
    FrameLoop::Main().RunFrame();
    Ref<SceneObject> mgr = SceneObject::Find("Mgr");
    ASSERT_TRUE(mgr);
    launcher = mgr->GetComponent<AddressableUpdater>();
    view = mgr->GetComponent<UpdateView>();
    ASSERT_TRUE(launcher && view);
    // The launcher creates its helper some frames after the scene is loaded. Every test works on
    // that object, so Start does not return before it exists.
    ASSERT_TRUE(RunUntil([this] { return Helper() != nullptr; }));
    FrameLoop::Main().RunFrames(3);
  }

  std::shared_ptr<UpdateHelp> Helper() { return AddressableUpdaterTestPeer::Helper(*launcher); }

  // Runs frames until the condition holds and returns false when the limit is reached first. The
  // default of 600 frames is 20 seconds of game time.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 600) {
    return FrameLoop::Main().RunUntil(pred, maxFrames);
  }
  // The cast cuts off part frames: 0.5 gives 15 frames and 0.05 gives 1. The factor 30 has to
  // match the fixed step chosen in Start.
  void RunSeconds(double seconds) { FrameLoop::Main().RunFrames(int(seconds * 30)); }

  // Runs the check on the helper directly instead of through the launcher, and drives frames until
  // the task is done. True does not mean that a catalog was selected: a reply that arrived but
  // cannot be used also returns true, while an unsent request or an error status returns false.
  // The 1.5 comes back in the "checkVersion time" log line.
  bool RunCheck() {
    std::shared_ptr<UpdateHelp> helper = Helper();
    engine::Task<bool> check = helper->CheckVersionTask(1.5f);
    EXPECT_TRUE(RunUntil([&check] { return check.IsDone(); }));
    return check.Result();
  }

  // Replaces the reply set before, so a test can change the service's answer between two checks,
  // as the retry tests do before they press the button.
  void SetVersionReply(const std::string& body, int status = 200) {
    server.SetReply("/login/version", TestServer::Reply::Of(body).Status(status));
  }
  int VersionRequests() const { return server.RequestCount("/login/version"); }

  // The resource update began: its routine marks the content check as running (or, until it
  // is built, logs that it was started).
  bool CheckUpdateStarted() {
    return AddressableUpdaterTestPeer::CheckingUpdate(*launcher) || logs.HasPrefix("checkUpdate") ||
           logs.HasPrefix("RuntimeData = ");
  }

  std::string TipText() const { return view->tipText ? view->tipText->text : ""; }
  bool TipShown() const { return view->tipView && view->tipView->isActive(); }
  // Finds the button by its object's name whether or not it is showing; callers look at isActive
  // themselves. An empty reference means the dialog has no such child or the child has no button.
  Ref<engine::Button> CloseButton() const {
    Ref<SceneObject> close = view->tipView->FindChild("close");
    return close ? close->GetComponent<engine::Button>() : Ref<engine::Button>();
  }
  // Has to match the launcher's log line character for character, because LogLines::Has compares
  // whole lines.
  std::string UpdateErrorLine(const std::string& msg) const {
    return "UpdateError,pleas check,msg is" + msg;
  }
  // The same text code that the catalog downloads pass to ShowRetryTip, looked up through the
  // language manager so that the tests do not depend on its wording.
  std::string NetworkText() const { return LanguageMgr::Instance().GetLanguageByCodeDefine(5); }
  std::string DataPath(const std::string& name) const { return root_ + "/data/" + name; }
  // The in-game log viewer of the launcher scene.
  static Ref<SceneObject> LogViewer() {
    for (engine::Scene* scene : engine::SceneManager::Instance().LiveScenes()) {
      for (const Ref<SceneObject>& root : scene->GetRootObjects()) {
        if (root->name() == "Reporter") return root;
      }
    }
    // The fatal assertions can only be used in functions that return nothing, so this records a
    // failure and returns an empty reference, which both callers below check.
    ADD_FAILURE() << "the launcher scene has no log viewer";
    return {};
  }
  static bool LogViewerShown() {
    Ref<SceneObject> viewer = LogViewer();
    return viewer && viewer->isActive();
  }
  static void SetLogViewerShown(bool shown) {
    if (Ref<SceneObject> viewer = LogViewer()) viewer->SetActive(shown);
  }

  TestServer server;
  // Hooked when the fixture is built, before Start, so lines from the launcher's start-up are
  // captured too.
  LogLines logs;
  engine::httptest::SentRequests sent;
  // Set before Start: the build record's IsRelLog.
  bool isRelLog_ = false;
  Ref<AddressableUpdater> launcher;
  Ref<UpdateView> view;
  std::string root_;
};

// --- The request ---

struct KeyCase {
  const char* name;
  RuntimePlatform platform;
  bool isRel;
  int serverId;
  // Platform, server number and flavour joined by underscores, with flavour 1 for release and 0
  // for development: an Android release build on server 3 asks for "android_3_1".
  const char* key;
};

class VersionKeyTest : public UpdateHelpTest, public ::testing::WithParamInterface<KeyCase> {};

// All four hash fields name the same hash, so the check succeeds for every row whatever the
// platform and flavour, and only the request itself is under test.
TEST_P(VersionKeyTest, RequestNamesPlatformServerAndFlavour) {
  const KeyCase& c = GetParam();
  Start({c.platform, c.isRel, c.serverId, ""});
  const std::string body = R"({"versionData":{"hash":"h1","dev_hash":"h1","hash_ios":"h1",
                                "hash_ios_dev":"h1"}})";
  SetVersionReply(body);
  EXPECT_TRUE(RunCheck());
  EXPECT_EQ(VersionRequests(), 1);
  EXPECT_TRUE(logs.Has(server.Url("/login") + "/version?key=" + c.key));
  EXPECT_TRUE(logs.Has("checkVersion time = 1.5"));
  EXPECT_EQ(sent.TimeoutOf("/login/version"), 10);
  // The body contains a line break and indentation, so this equality shows that the reply is
  // stored as it arrived, not written out again from the decoded record.
  EXPECT_EQ(Prefs::GetString("checkVersionKey"), body);
}

// Server 12 covers a number of two digits, and the last row shows that a desktop build asks with
// the android key.
INSTANTIATE_TEST_SUITE_P(
    Keys, VersionKeyTest,
    ::testing::Values(KeyCase{"AndroidRelease", RuntimePlatform::Android, true, 3, "android_3_1"},
                      KeyCase{"AndroidDevelopment", RuntimePlatform::Android, false, 12,
                              "android_12_0"},
                      KeyCase{"IosDevelopment", RuntimePlatform::Ios, false, 12, "ios_12_0"},
                      KeyCase{"OtherPlatform", RuntimePlatform::Desktop, true, 0, "android_0_1"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// --- Replies the check cannot use ---

struct BadReplyCase {
  const char* name;
  int status;
  const char* body;
  const char* message;  // null: the launcher's network text
  // What CheckVersionTask returns: false for the status error, true for the rows whose reply
  // arrived but could not be used.
  bool result;
};

class BadReplyTest : public UpdateHelpTest, public ::testing::WithParamInterface<BadReplyCase> {};

// The stored hash starts as "old", so both a new value and a cleared one would be noticed. A null
// message in the row is resolved only after Start, since the network text comes from the language
// manager.
TEST_P(BadReplyTest, GoesToTheErrorPathAndSelectsNothing) {
  const BadReplyCase& c = GetParam();
  Start();
  Prefs::SetString("addressableHash", "old");
  SetVersionReply(c.body, c.status);
  EXPECT_EQ(RunCheck(), c.result);
  const std::string message = c.message ? c.message : NetworkText();
  EXPECT_TRUE(logs.Has(UpdateErrorLine(message))) << message;
  if (c.status == 200) {
    // Stored before decoding, whatever it held.
    EXPECT_EQ(Prefs::GetString("checkVersionKey", "<none>"), c.body);
    EXPECT_TRUE(logs.Has("热更接口返回数据错误！"));
  } else {
    EXPECT_FALSE(Prefs::HasKey("checkVersionKey"));
  }
  // Nine more frames give a wrongly started download or content check time to show itself before
  // the absence checks below.
  RunSeconds(0.3);
  EXPECT_EQ(Prefs::GetString("addressableHash"), "old");
  EXPECT_FALSE(AddressableMgr::Instance().catalogHash.has_value());
  // DownCatalogJson creates the catalog directory before it sends its request, so a missing
  // directory means that no catalog download got that far.
  EXPECT_FALSE(fs::exists(DataPath("aa")));
  EXPECT_FALSE(CheckUpdateStarted());
}

// The number in the message tells two kinds apart. (0) is a reply that cannot be decoded, or whose
// package version is malformed; (1) is one that decodes but gives no usable catalog hash, which
// includes the empty text and null. HashMissing offers only the release hash, while the default
// build is a development build and needs dev_hash.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(
        BadReplyCase{"ServerError", 500, "oops", nullptr, false},
        BadReplyCase{"Malformed", 200, "{\"versionData\":", "热更数据错误，请联系客服！(0)", true},
        BadReplyCase{"NotARecord", 200, "[1,2]", "热更数据错误，请联系客服！(0)", true},
        BadReplyCase{"Empty", 200, "", "热更数据错误，请联系客服！(1)", true},
        BadReplyCase{"Null", 200, "null", "热更数据错误，请联系客服！(1)", true},
        BadReplyCase{"NoVersionData", 200, "{}", "热更数据错误，请联系客服！(1)", true},
        BadReplyCase{"BadPackageVersion", 200,
                     R"({"apkData":{"version":"1.x"},"versionData":{"dev_hash":"h1"}})",
                     "热更数据错误，请联系客服！(0)", true},
        BadReplyCase{"HashIsAPath", 200, R"({"versionData":{"dev_hash":"../../evil"}})",
                     "热更数据错误，请联系客服！(1)", true},
        BadReplyCase{"HashMissing", 200, R"({"versionData":{"hash":"h1"}})",
                     "热更数据错误，请联系客服！(1)", true}),
    [](const ::testing::TestParamInfo<BadReplyCase>& info) { return info.param.name; });

// A service address that cannot even be sent is as unreachable as a refused one.
TEST_F(UpdateHelpTest, UnsendableVersionRequestIsATransportFailure) {
  Start();
  // The build configuration lives for the process: give the next test its address back.
  struct LoginUrl {
    // Initialised before the constructor's body runs, so it holds the address from before the
    // override. The destructor restores it on every way out of the test.
    std::string original = GameBuildConfig::Instance().GetServer()->login_url;
    // The scheme is one the client does not take, so the request fails when it is sent and no
    // connection is tried.
    LoginUrl() { GameBuildConfig::SetLoginUrlOverride("gopher://127.0.0.1:1/login"); }
    ~LoginUrl() {
      GameBuildConfig::SetLoginUrlOverride(original);
      GameBuildConfig::SetLoginUrlOverride(std::nullopt);
    }
  } unsendable;
  Prefs::SetString("addressableHash", "old");
  EXPECT_FALSE(RunCheck());
  EXPECT_TRUE(logs.HasPrefix("version request not sent: "));
  EXPECT_TRUE(logs.Has(UpdateErrorLine(NetworkText())));
  EXPECT_EQ(TipText(), NetworkText());
  EXPECT_FALSE(Prefs::HasKey("checkVersionKey"));
  EXPECT_EQ(Prefs::GetString("addressableHash"), "old");
  EXPECT_FALSE(CheckUpdateStarted());
}

// The retry button starts the check through the launcher, so there is no task here to wait on. The
// second request and then the stored hash show that the pressed check ran through to the
// selection.
TEST_F(UpdateHelpTest, UnreachableServiceCanBeRetried) {
  Start();
  SetVersionReply("down", 503);
  EXPECT_FALSE(RunCheck());
  ASSERT_TRUE(logs.Has(UpdateErrorLine(NetworkText())));
  // Set before the press, so that the second request already meets the working service.
  SetVersionReply(R"({"versionData":{"dev_hash":"h1"}})");
  ASSERT_TRUE(view->tipBtn);
  view->tipBtn->Click();
  EXPECT_TRUE(RunUntil([this] { return VersionRequests() == 2; }));
  EXPECT_TRUE(RunUntil([] { return Prefs::GetString("addressableHash") == "h1"; }));
}

// --- The package record ---

struct PackageCase {
  const char* name;
  RuntimePlatform platform;
  // A value of 1 hides the dialog's close button, which leaves accepting as the only choice; 0
  // keeps it.
  int isForce;
  const char* url;
  bool opens;
};

class NewerPackageTest : public UpdateHelpTest,
                         public ::testing::WithParamInterface<PackageCase> {};

// The offered 1.0.1 is newer than the application's 1.0.0, and that alone must end the check
// before it selects anything. Hash and background name are seeded with old values, and the reply
// offers new ones for both, so a check that went on would change the preferences or send a
// request.
TEST_P(NewerPackageTest, ShowsTheDialogInsteadOfTheContentUpdate) {
  const PackageCase& c = GetParam();
  // A release build, so that the reply's "hash" field is the one a continuing check would use.
  Start({c.platform, true, 0, ""});
  Prefs::SetString("addressableHash", "old");
  Prefs::SetString("changeBGKey", "old.png");
  nlohmann::json reply = {
      {"apkData",
       {{"version", "1.0.1"}, {"is_force", c.isForce}, {"title", "New"}, {"url", c.url}}},
      {"versionData", {{"hash", "h1"}, {"changebg", "bg2.png"}}}};
  SetVersionReply(reply.dump());
  EXPECT_TRUE(RunCheck());
  EXPECT_TRUE(Helper()->updateApk);
  EXPECT_TRUE(TipShown());
  Ref<engine::Button> close = CloseButton();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->sceneObject()->isActive(), c.isForce != 1);

  RunSeconds(0.3);
  EXPECT_EQ(Prefs::GetString("addressableHash"), "old");
  EXPECT_EQ(Prefs::GetString("changeBGKey"), "old.png");
  EXPECT_EQ(server.RequestCount("/catalog/settings_h1.json"), 0);
  EXPECT_EQ(server.RequestCount("/bg/bg2.png"), 0);

  // Accepting opens the address (a web address only, on the phones) and leaves the dialog up.
  view->tipBtn->Click();
  // Pressed twice to show that the button stays live: each press opens the address again, hence
  // two entries in the list below.
  view->tipBtn->Click();
  const std::vector<std::string> opened = engine::Application::openedUrls();
  ASSERT_EQ(opened.size(), c.opens ? 2u : 0u);
  if (c.opens) {
    EXPECT_EQ(opened[0], c.url);
  }
  // The line depends on the platform, not on the outcome: the refused file address on Android
  // still logs it twice, while iOS opens its address without it.
  EXPECT_EQ(logs.WithPrefix("------------------StartDownApk").size(),
            c.platform == RuntimePlatform::Android ? 2u : 0u);
  EXPECT_TRUE(TipShown());
}

INSTANTIATE_TEST_SUITE_P(
    Packages, NewerPackageTest,
    ::testing::Values(PackageCase{"Forced", RuntimePlatform::Android, 1,
                                  "https://store.velmor.invalid/app", true},
                      PackageCase{"Optional", RuntimePlatform::Android, 0,
                                  "http://127.0.0.1:1/app.apk", true},
                      PackageCase{"NotAWebAddress", RuntimePlatform::Android, 1,
                                  "file:///etc/passwd", false},
                      PackageCase{"IosStore", RuntimePlatform::Ios, 1,
                                  "https://store.velmor.invalid/ios", true},
                      PackageCase{"DesktopOpensNothing", RuntimePlatform::Desktop, 1,
                                  "https://store.velmor.invalid/app", false}),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return info.param.name; });

// Version 2.0.0 is newer than the application and not forced, so the dialog shows its close
// button. Closing it refuses nothing for good: it starts another check, and the same reply brings
// the dialog back.
TEST_F(UpdateHelpTest, ClosingTheDialogChecksAgain) {
  Start();
  SetVersionReply(
      R"({"apkData":{"version":"2.0.0","is_force":0},"versionData":{"dev_hash":"h1"}})");
  EXPECT_TRUE(RunCheck());
  Ref<engine::Button> close = CloseButton();
  ASSERT_TRUE(close && close->sceneObject()->isActive());
  close->Click();
  EXPECT_TRUE(logs.Has("------------------CancalDownApk"));
  // The dialog's button reads "确定" until the next reply shapes it again.
  Ref<engine::Text> label = view->tipBtn->sceneObject()->FindComponentBelow<engine::Text>(true);
  ASSERT_TRUE(label);
  // Read directly after the click, before another frame runs, so the second check cannot have
  // changed the label yet.
  EXPECT_EQ(label->text, "确定");
  EXPECT_TRUE(RunUntil([this] { return VersionRequests() == 2; }));
  // The service still offers it: the same dialog again.
  RunSeconds(0.2);
  EXPECT_TRUE(TipShown());
  EXPECT_TRUE(CloseButton()->sceneObject()->isActive());
  // Two checks ran, and both ended at the package offer, so no hash was ever stored.
  EXPECT_FALSE(Prefs::HasKey("addressableHash"));
}

// Matching is by exact case, and the first match wins even when a later one has a higher version.
// "Mine" at 1.0.0 is taken, not "Later" at 9.0.0 or the default record. As 1.0.0 is not newer than
// the application, the check goes on to the catalog hash.
TEST_F(UpdateHelpTest, ChannelRecordWinsOverTheDefaultRecord) {
  Start();
  SetVersionReply(R"({"apkData":{"version":"9.0.0","title":"Fallback"},
      "apkDataList":[{"channel":"CH7","version":"9.0.0","title":"Case"},
                     {"channel":"ch7","version":"1.0.0","title":"Mine"},
                     {"channel":"ch7","version":"9.0.0","title":"Later"}],
      "versionData":{"dev_hash":"h1"}})");
  EXPECT_TRUE(RunCheck());
  EXPECT_TRUE(logs.Has("channelID:ch7"));
  ASSERT_TRUE(Helper()->apkdata.has_value());
  EXPECT_EQ(Helper()->apkdata->title, std::optional<std::string>("Mine"));
  EXPECT_FALSE(Helper()->updateApk);  // same version as the application
  EXPECT_EQ(Prefs::GetString("addressableHash"), "h1");
}

// A channel list without a match does not end the search: the default record is used. Its 9.0.0 is
// newer than the application, so the check stops at the package offer and stores no hash.
TEST_F(UpdateHelpTest, DefaultRecordServesWhenNoChannelMatches) {
  Start();
  SetVersionReply(R"({"apkData":{"version":"9.0.0","title":"Fallback"},
      "apkDataList":[{"channel":"other","version":"1.0.0","title":"Other"}],
      "versionData":{"dev_hash":"h1"}})");
  EXPECT_TRUE(RunCheck());
  EXPECT_EQ(Helper()->apkdata->title, std::optional<std::string>("Fallback"));
  EXPECT_TRUE(Helper()->updateApk);
  EXPECT_FALSE(Prefs::HasKey("addressableHash"));
}

// --- The catalog hash ---

struct HashCase {
  const char* name;
  RuntimePlatform platform;
  bool isRel;
  // Null leaves the whole member out of the reply, which is not the same as sending an empty list.
  const char* packageDataList;  // JSON, or null for none
  const char* auditVer;         // null for none
  const char* expected;
  // The decision lines support reads: the package entry and the review mode taken.
  bool packageSelected = false;
  bool auditMode = false;
  bool isRelLog = false;
};

class HashSelectionTest : public UpdateHelpTest, public ::testing::WithParamInterface<HashCase> {};

// Each source offers a hash of its own name, so the stored value tells which rule decided. The two
// log lines are compared with the row as well, so a right hash reached by the wrong route still
// fails.
TEST_P(HashSelectionTest, PicksByPlatformFlavourPackageAndReview) {
  const HashCase& c = GetParam();
  isRelLog_ = c.isRelLog;
  // The review hash "h_audit" is part of the installed package's build record; the reply only says
  // which application and version is under review.
  Start({c.platform, c.isRel, 0, "h_audit"});
  // Hidden before the check, to see the check's own rule (the start-up has one as well).
  SetLogViewerShown(false);
  nlohmann::json versionData = {{"hash", "h_and"},
                                {"dev_hash", "h_dev"},
                                {"hash_ios", "h_ios"},
                                {"hash_ios_dev", "h_iosdev"}};
  if (c.auditVer) versionData["audit_ver"] = c.auditVer;
  nlohmann::json reply = {{"versionData", versionData}};
  if (c.packageDataList) reply["packageDataList"] = nlohmann::json::parse(c.packageDataList);
  SetVersionReply(reply.dump());
  EXPECT_TRUE(RunCheck());
  EXPECT_EQ(Prefs::GetString("addressableHash"), c.expected);
  EXPECT_EQ(AddressableMgr::Instance().catalogHash, std::optional<std::string>(c.expected));
  EXPECT_TRUE(logs.Has(std::string("------addressable_res--.IsRel()") +
                       (c.isRel ? "True" : "False")));
  EXPECT_EQ(logs.Has("packageData Selected!!!"), c.packageSelected);
  EXPECT_EQ(logs.Has("audit mode!!!"), c.auditMode);
  EXPECT_TRUE(logs.Has("正在检测资源更新..."));
  // Development builds and builds that log in release turn the log viewer on.
  EXPECT_EQ(LogViewerShown(), !c.isRel || c.isRelLog);
  // Follows the choice into the download: the settings file asked for has to carry the expected
  // hash. The check's own task does not wait for that request, so frames are run until it arrives.
  EXPECT_TRUE(RunUntil([&] {
    return server.RequestCount(std::string("/catalog/settings_") + c.expected + ".json") == 1;
  }));
}

// The first entry of the application's own package is the one taken: a later one never wins.
constexpr const char* OWN_PACKAGE = R"([{"package":"other","hash":"h_other"},
                                        {"package":"com.velmor.sample","hash":"h_pkg"},
                                        {"package":"com.velmor.sample","hash":"h_later"}])";
// The first entry for this package has an empty hash. It still ends the search, so the later entry
// is not tried and the platform's own hash stays in force.
constexpr const char* EMPTY_HASH = R"([{"package":"com.velmor.sample","hash":""},
                                       {"package":"com.velmor.sample","hash":"h_later"}])";

// Review mode is written as identifier, underscore, version: "com.velmor.sample_1.0.0" names this
// application at its own version, while 1.0.9 does not match and changes nothing. In
// ReviewWinsOverPackage both log lines are expected, because the package entry is taken first and
// the review hash then replaces it.
INSTANTIATE_TEST_SUITE_P(
    Hashes, HashSelectionTest,
    ::testing::Values(
        HashCase{"AndroidRelease", RuntimePlatform::Android, true, nullptr, nullptr, "h_and"},
        HashCase{"DesktopDevelopment", RuntimePlatform::Desktop, false, nullptr, nullptr, "h_dev"},
        HashCase{"IosRelease", RuntimePlatform::Ios, true, nullptr, nullptr, "h_ios"},
        HashCase{"IosDevelopment", RuntimePlatform::Ios, false, nullptr, nullptr, "h_iosdev"},
        HashCase{"ReleaseLoggingBuild", RuntimePlatform::Android, true, nullptr, nullptr, "h_and",
                 false, false, true},
        HashCase{"PackageOverride", RuntimePlatform::Android, true, OWN_PACKAGE, nullptr, "h_pkg",
                 true},
        HashCase{"EmptyPackageHashIgnored", RuntimePlatform::Android, true, EMPTY_HASH, nullptr,
                 "h_and"},
        HashCase{"ReviewWinsOverPackage", RuntimePlatform::Android, true, OWN_PACKAGE,
                 "com.velmor.sample_1.0.0", "h_audit", true, true},
        HashCase{"ReviewOfAnotherVersion", RuntimePlatform::Android, true, OWN_PACKAGE,
                 "com.velmor.sample_1.0.9", "h_pkg", true}),
    [](const ::testing::TestParamInfo<HashCase>& info) { return info.param.name; });

// The order of the steps matters: the loop below relies on the root set by the first reply, and
// checks that neither an empty nor a refused address replaces it.
TEST_F(UpdateHelpTest, CatalogRootFromTheReplyReplacesTheBuildRoot) {
  Start();
  SetVersionReply(R"({"versionData":{"dev_hash":"h1","catalog_url":")" + server.Url("/other/") +
                  R"("}})");
  EXPECT_TRUE(RunCheck());
  EXPECT_EQ(VlBuild::catalog_url(), server.Url("/other/"));
  EXPECT_TRUE(RunUntil([this] { return server.RequestCount("/other/settings_h1.json") == 1; }));

  // Empty keeps the root in force; an address that is not http(s) is refused.
  for (const char* root : {"", "file:///etc/"}) {
    SetVersionReply(std::string(R"({"versionData":{"dev_hash":"h1","catalog_url":")") + root +
                    R"("}})");
    EXPECT_TRUE(RunCheck());
    EXPECT_EQ(VlBuild::catalog_url(), server.Url("/other/")) << root;
  }
}

// --- Catalog files ---

TEST_F(UpdateHelpTest, MissingCatalogFilesAreFetchedThenTheUpdateStarts) {
  // Follows the chain from the check through the settings file and the bundle to the content
  // update. Digest and settings come from PairOf, because DownCatalogJson refuses a settings file
  // that does not name the selected hash.
  Start();
  const std::string remote = root_ + "/remote";
  const CatalogPair pair = PairOf("catalog bytes");
  WriteFile(remote + "/settings_" + pair.hash + ".json", pair.settings);
  WriteFile(remote + "/" + pair.hash + ".bundle", pair.catalog);
  server.ServeFolder("/catalog/", remote);
  // Only the bundle is tested: a stray settings file of another hash changes nothing.
  WriteFile(DataPath("aa/settings_h0.json"), "old");
  SetVersionReply(ReplyOf(pair.hash));
  EXPECT_TRUE(RunCheck());

  ASSERT_TRUE(RunUntil([this] { return CheckUpdateStarted(); }));
  EXPECT_EQ(ReadFile(DataPath("aa/settings_" + pair.hash + ".json")), pair.settings);
  EXPECT_EQ(ReadFile(DataPath("aa/" + pair.hash + ".bundle")), "catalog bytes");
  const double fetched = logs.TimeOf("DownCatalog bundle 下载成功！");
  ASSERT_GE(fetched, 0);
  EXPECT_TRUE(logs.Has("DownCatalog json 下载成功！"));
  // DownCatalogBundle waits 0.05 seconds between this log line and starting the update. The small
  // allowance covers rounding in the summed frame times.
  EXPECT_GE(engine::Time::time() - fetched, 0.05 - 1e-6);
  EXPECT_EQ(sent.TimeoutOf("/catalog/settings_" + pair.hash + ".json"), 6);
  EXPECT_EQ(sent.TimeoutOf("/catalog/" + pair.hash + ".bundle"), 6);
  EXPECT_FALSE(TipShown());
}

// DownCatalogJson starts the bundle download only after its own success, so a 404 for the settings
// file must leave the bundle unrequested, no file on disk and the retry text on the dialog.
TEST_F(UpdateHelpTest, FailedSettingsDownloadOffersARetry) {
  Start();
  SetVersionReply(R"({"versionData":{"dev_hash":"h1"}})");
  server.SetReply("/catalog/settings_h1.json", TestServer::Reply::Of("gone").Status(404));
  EXPECT_TRUE(RunCheck());
  ASSERT_TRUE(RunUntil([this] { return logs.Has("DownCatalog json失败，请检查网络并重试！"); }));
  RunSeconds(0.2);
  EXPECT_FALSE(fs::exists(DataPath("aa/settings_h1.json")));
  EXPECT_EQ(server.RequestCount("/catalog/h1.bundle"), 0);
  EXPECT_EQ(TipText(), NetworkText());
  EXPECT_FALSE(CheckUpdateStarted());

  // The retry runs the whole check again, which fetches again.
  view->tipBtn->Click();
  EXPECT_TRUE(RunUntil([this] { return VersionRequests() == 2; }));
  EXPECT_TRUE(RunUntil([this] { return server.RequestCount("/catalog/settings_h1.json") == 2; }));
}

TEST_F(UpdateHelpTest, FailedBundleDownloadKeepsTheSettingsAndStops) {
  Start();
  // The body is 1000 bytes and the server stops after 10, so the transfer breaks off well inside
  // it.
  const CatalogPair pair = PairOf(std::string(1000, 'x'));
  SetVersionReply(ReplyOf(pair.hash));
  server.SetReply("/catalog/settings_" + pair.hash + ".json", TestServer::Reply::Of(pair.settings));
  // A body cut short is not a catalog.
  server.SetReply("/catalog/" + pair.hash + ".bundle",
                  TestServer::Reply::Of(pair.catalog).CutAfter(10));
  WriteFile(DataPath("aa/" + pair.hash + ".bundle.keep"), "");
  EXPECT_TRUE(RunCheck());
  ASSERT_TRUE(RunUntil([this] { return logs.Has("DownCatalog bundle失败，请检查网络并重试！"); }));
  RunSeconds(0.3);
  // Only the failed file is deleted. The settings file left behind does not pass for a cached
  // catalog, since IsHasCatalog looks for the bundle first and returns false without it.
  EXPECT_TRUE(fs::exists(DataPath("aa/settings_" + pair.hash + ".json")));
  EXPECT_FALSE(fs::exists(DataPath("aa/" + pair.hash + ".bundle")));
  EXPECT_EQ(TipText(), NetworkText());
  EXPECT_FALSE(CheckUpdateStarted());
  // No temp file left beside the target.
  for (const auto& entry : fs::directory_iterator(DataPath("aa"))) {
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
  }
}

// Settings files that are not the selected catalog's: refused when they arrive, and deleted
// (with the catalog) when an earlier start kept them, so the check fetches both again.
struct BadSettingsCase {
  const char* name;
  // A function rather than ready text, because one row needs the running server's address, which
  // is not known when the table is built.
  std::function<std::string(const CatalogPair& selected, const TestServer& server)> settings;
  const char* logged;
};

// The test framework finds this by name when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const BadSettingsCase& c, std::ostream* os) { *os << c.name; }

class BadSettingsTest : public UpdateHelpTest,
                        public ::testing::WithParamInterface<BadSettingsCase> {};

// Runs both ways in which a bad settings file can be met: as a download, which DownCatalogJson
// refuses, and as a file kept on disk, which IsHasCatalog refuses. The second part reuses the
// fixture of the first, so its request counts include the earlier ones.
TEST_P(BadSettingsTest, SettingsFileIsNeitherAcceptedNorKept) {
  const BadSettingsCase& c = GetParam();
  Start();
  const CatalogPair pair = PairOf("the selected catalog");
  const std::string bad = c.settings(pair, server);
  const std::string settingsPath = "/catalog/settings_" + pair.hash + ".json";
  const std::string catalogPath = "/catalog/" + pair.hash + ".bundle";
  const std::string kept = DataPath("aa/settings_" + pair.hash + ".json");
  server.SetReply(catalogPath, TestServer::Reply::Of(pair.catalog));
  SetVersionReply(ReplyOf(pair.hash));

  // Arriving: refused and deleted; the catalog is never asked for; the retry tip shows.
  server.SetReply(settingsPath, TestServer::Reply::Of(bad));
  EXPECT_TRUE(RunCheck());
  ASSERT_TRUE(RunUntil([this] { return logs.Has("DownCatalog json失败，请检查网络并重试！"); }));
  RunSeconds(0.2);
  const std::vector<std::string> refused = logs.WithPrefix("DownCatalogJson: refused: ");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find(c.logged), std::string::npos) << refused[0];
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(server.RequestCount(catalogPath), 0);
  // For the row whose settings give another address for the catalog: the launcher must not have
  // asked there.
  EXPECT_EQ(server.RequestCount("/elsewhere/" + pair.hash + ".bundle"), 0);
  EXPECT_FALSE(CheckUpdateStarted());
  EXPECT_EQ(TipText(), NetworkText());

  // Kept beside the catalog by an earlier start: both go, and the check fetches both again.
  WriteFile(kept, bad);
  // The bundle itself is right and only the settings beside it are bad. Without a bundle
  // IsHasCatalog would return before it ever looked at the settings.
  WriteFile(DataPath("aa/" + pair.hash + ".bundle"), pair.catalog);
  server.SetReply(settingsPath, TestServer::Reply::Of(pair.settings));
  EXPECT_TRUE(RunCheck());
  EXPECT_TRUE(logs.HasPrefix("the cached catalog settings are refused: "));
  ASSERT_TRUE(RunUntil([this] { return CheckUpdateStarted(); }));
  // One settings request was refused in the first part and one succeeded here. The catalog was
  // asked for only here, which makes one.
  EXPECT_EQ(server.RequestCount(settingsPath), 2);
  EXPECT_EQ(server.RequestCount(catalogPath), 1);
  EXPECT_EQ(ReadFile(kept), pair.settings);
}

// The first row is a well-formed settings file that merely belongs to another digest. The next two
// start from the right file and change one field each, so exactly one rule can refuse them. The
// last is not JSON at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettingsTest,
    ::testing::Values(
        BadSettingsCase{"AnotherBuilds",
                        [](const CatalogPair&, const TestServer&) {
                          return PairOf("another build's catalog").settings;
                        },
                        "names catalog "},
        BadSettingsCase{"AnotherCatalogKey",
                        [](const CatalogPair& selected, const TestServer&) {
                          auto s = engine::content::ContentSettings::Parse(selected.settings);
                          s.catalogKey = "SomeOtherCatalog";
                          return s.ToJson();
                        },
                        "names the catalog key \"SomeOtherCatalog\""},
        BadSettingsCase{"AnotherAddress",
                        [](const CatalogPair& selected, const TestServer& server) {
                          auto s = engine::content::ContentSettings::Parse(selected.settings);
                          s.catalogId = server.Url("/elsewhere/" + selected.hash + ".bundle");
                          return s.ToJson();
                        },
                        "an address the launcher does not use"},
        BadSettingsCase{"Unparsable",
                        [](const CatalogPair&, const TestServer&) {
                          return std::string("{ not json");
                        },
                        "settings_"}),
    [](const auto& info) { return std::string(info.param.name); });

class InterruptedDownloadTest : public UpdateHelpTest, public ::testing::WithParamInterface<int> {};

// Marker 1 stands for an update that did not finish: the cached json and hash files of the
// selected catalog go. Marker 0 keeps them. In both cases the downloaded bundle stays, so the
// update starts without fetching the catalog again.
TEST_P(InterruptedDownloadTest, MarkerClearsTheCachedCatalog) {
  const int marker = GetParam();
  Start();
  // Written without a settings file beside it, which IsHasCatalog accepts, so "catalog" does not
  // have to match any digest.
  WriteFile(DataPath("aa/h1.bundle"), "catalog");
  const std::string cache = VlBuild::getAACatalogPath();
  WriteFile(cache + "h1.json", "cached");
  WriteFile(cache + "h1.hash", "digest");
  Prefs::SetInt("addressableUpdateKey", marker);
  SetVersionReply(R"({"versionData":{"dev_hash":"h1"}})");
  EXPECT_TRUE(RunCheck());
  EXPECT_TRUE(logs.Has("------isUpdateing--" + std::to_string(marker)));
  EXPECT_EQ(fs::exists(cache + "h1.json"), marker != 1);
  EXPECT_EQ(fs::exists(cache + "h1.hash"), marker != 1);
  EXPECT_TRUE(fs::exists(DataPath("aa/h1.bundle")));
  EXPECT_TRUE(RunUntil([this] { return CheckUpdateStarted(); }));
  EXPECT_EQ(server.RequestCount("/catalog/settings_h1.json"), 0);
}

INSTANTIATE_TEST_SUITE_P(Markers, InterruptedDownloadTest, ::testing::Values(0, 1));

// First without a selected hash, then with one. The decoy files carry the names that an empty hash
// would produce, such as "settings_.json" and ".bundle", so treating no hash as empty text would
// delete them.
TEST_F(UpdateHelpTest, RemoveCatalogBundleRemovesTheSelectedCatalogOnly) {
  Start();
  const std::string cache = VlBuild::getAACatalogPath();
  // Files an absent hash would name.
  for (const std::string& path :
       {DataPath("aa/settings_.json"), DataPath("aa/.bundle"), cache + ".json", cache + ".hash"}) {
    WriteFile(path, "x");
  }
  Helper()->RemoveCatalogBundle();
  EXPECT_TRUE(fs::exists(DataPath("aa/settings_.json")));
  EXPECT_TRUE(fs::exists(cache + ".hash"));

  // Selects the hash directly, without a version check, since the removal reads it from the
  // content manager each time it is called.
  AddressableMgr::Instance().SetCatLogHash("h1");
  const std::vector<std::string> files = {DataPath("aa/settings_h1.json"), DataPath("aa/h1.bundle"),
                                          cache + "h1.json", cache + "h1.hash"};
  for (const std::string& path : files) WriteFile(path, "x");
  Helper()->RemoveCatalogBundle();
  for (const std::string& path : files) EXPECT_FALSE(fs::exists(path)) << path;
  // Each path is logged before the test for its existence, so this second call adds the same four
  // lines and the list below has eight. The first call, made without a hash, logs a line with
  // another beginning and is not counted.
  Helper()->RemoveCatalogBundle();  // nothing left: nothing changes
  EXPECT_EQ(
      logs.WithPrefix("------RemoveCatalog"),
      (std::vector<std::string>{
          "------RemoveCatalogBundle--" + files[0], "------RemoveCatalogBundle--" + files[1],
          "------RemoveCatalogJsonBundle--" + files[2],
          "------RemoveCatalogJsonBundle--" + files[3], "------RemoveCatalogBundle--" + files[0],
          "------RemoveCatalogBundle--" + files[1], "------RemoveCatalogJsonBundle--" + files[2],
          "------RemoveCatalogJsonBundle--" + files[3]}));
}

// --- Background ---

TEST_F(UpdateHelpTest, NewBackgroundIsDownloadedOnceAndApplied) {
  Start();
  // Lets the launcher's start-up show its own background first, so that the name read next is the
  // one to compare against.
  RunSeconds(0.5);
  const std::string packaged = view->GetBgName();
  server.SetReply("/bg/bg1.png", TestServer::Reply::Of(Png(10)));
  SetVersionReply(R"({"versionData":{"dev_hash":"h1","changebg":"bg1.png"}})");
  EXPECT_TRUE(RunCheck());
  EXPECT_EQ(Prefs::GetString("changeBGKey"), "bg1.png");
  ASSERT_TRUE(RunUntil([this] { return logs.Has("DownChangeBg 下载成功！"); }));
  // Encodes the same image again and compares the bytes, so the download must have been stored
  // unchanged.
  EXPECT_EQ(ReadFile(DataPath("bg1.png")), Png(10));
  EXPECT_EQ(sent.TimeoutOf("/bg/bg1.png"), 30);
  EXPECT_NE(view->GetBgName(), packaged);

  // Lying in the data directory now: no second download.
  EXPECT_TRUE(RunCheck());
  RunSeconds(0.2);
  // The second check named the same background, so the count is still the one request from the
  // first.
  EXPECT_EQ(server.RequestCount("/bg/bg1.png"), 1);
}

// A background named as the one shown: nothing happens (no download, no change).
TEST_F(UpdateHelpTest, BackgroundAlreadyShownIsLeftAlone) {
  Start();
  RunSeconds(0.5);
  const std::string shown = view->GetBgName();
  // The name goes back into a reply. Were it not a plain file name, the check would ignore it for
  // that reason, and the test would pass without reaching the rule it is about.
  ASSERT_TRUE(engine::FileSystem::IsPlainFileName(shown)) << shown;
  // The server could deliver this file, so a count of zero below comes from the check's decision
  // and not from a missing reply.
  server.SetReply("/bg/" + shown, TestServer::Reply::Of(Png(70)));
  SetVersionReply(R"({"versionData":{"dev_hash":"h1","changebg":")" + shown + R"("}})");
  EXPECT_TRUE(RunCheck());
  RunSeconds(0.3);
  EXPECT_EQ(Prefs::GetString("changeBGKey"), shown);
  EXPECT_EQ(server.RequestCount("/bg/" + shown), 0);
  EXPECT_FALSE(fs::exists(DataPath(shown)));
  EXPECT_EQ(view->GetBgName(), shown);
}

TEST_F(UpdateHelpTest, BackgroundInTheDataDirectoryIsAppliedWithoutDownload) {
  Start();
  RunSeconds(0.5);
  const std::string packaged = view->GetBgName();
  WriteFile(DataPath("bg2.png"), Png(30));
  SetVersionReply(R"({"versionData":{"dev_hash":"h1","changebg":"bg2.png"}})");
  EXPECT_TRUE(RunCheck());
  // Checked before any further frame runs: a file already on disk is applied within the check
  // itself, without a routine.
  EXPECT_NE(view->GetBgName(), packaged);
  RunSeconds(0.2);
  EXPECT_EQ(server.RequestCount("/bg/bg2.png"), 0);
}

TEST_F(UpdateHelpTest, BackgroundNameThatIsAPathIsIgnored) {
  Start();
  SetVersionReply(R"({"versionData":{"dev_hash":"h1","changebg":"../escape.png"}})");
  EXPECT_TRUE(RunCheck());
  RunSeconds(0.2);
  EXPECT_EQ(server.RequestCount("/escape.png"), 0);
  // Both spellings are counted, since a path with ".." may be resolved before it is sent.
  EXPECT_EQ(server.RequestCount("/bg/../escape.png"), 0);
  EXPECT_EQ(Prefs::GetString("changeBGKey", "<none>"), "");
  EXPECT_TRUE(logs.HasPrefix("changebg \"../escape.png\" is not a plain file name"));
  // The rest of the check goes on.
  EXPECT_EQ(Prefs::GetString("addressableHash"), "h1");
}

TEST_F(UpdateHelpTest, FailedBackgroundDownloadLeavesNoFileAndNoMessage) {
  Start();
  RunSeconds(0.5);
  const std::string packaged = view->GetBgName();
  server.SetReply("/bg/bg3.png", TestServer::Reply::Of(Png(50)).CutAfter(20));
  // The catalog downloads are made to succeed, because their failure shows the retry tip too. A
  // dialog at the end could then only come from the background.
  const CatalogPair pair = PairOf("b");
  server.SetReply("/catalog/settings_" + pair.hash + ".json", TestServer::Reply::Of(pair.settings));
  server.SetReply("/catalog/" + pair.hash + ".bundle", TestServer::Reply::Of(pair.catalog));
  SetVersionReply(R"({"versionData":{"dev_hash":")" + pair.hash + R"(","changebg":"bg3.png"}})");
  EXPECT_TRUE(RunCheck());
  ASSERT_TRUE(RunUntil([this] { return logs.Has("DownChangeBg 失败，请检查网络并重试！"); }));
  EXPECT_FALSE(fs::exists(DataPath("bg3.png")));
  EXPECT_EQ(view->GetBgName(), packaged);
  EXPECT_FALSE(TipShown());
}

// --- Package download ---

class DownApkTest : public UpdateHelpTest {
 protected:
  // Fills the package record by hand and starts DownApk on the launcher, so no version check or
  // dialog comes first. Without a size the download has no cap from the record. Returns when the
  // routine marks the transfer as over, whether it succeeded or not.
  void Download(const std::string& path, std::optional<std::string> size = std::nullopt) {
    std::shared_ptr<UpdateHelp> helper = Helper();
    ApkData record;
    record.url = server.Url(path);
    record.size = std::move(size);
    helper->apkdata = record;
    // UpdateView draws progress only while this is set, and the status texts collected below come
    // from there.
    helper->updateApk = true;
    launcher->StartRoutine(helper->DownApk());
    EXPECT_TRUE(RunUntil(
        [this, helper] {
          const std::string status = view->Text_JinDuText ? view->Text_JinDuText->text : "";
          // The condition runs again and again while frames pass, so a text is kept only when it
          // differs from the last one.
          if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
          return helper->updatefFinsh;
        },
        900));
  }
  // The status texts shown while the package downloaded, each once, in order.
  std::vector<std::string> statuses;
};

TEST_F(DownApkTest, FinishedDownloadOnAndroidAsksToInstall) {
  Start({RuntimePlatform::Android, true, 0, ""});
  const std::string body(200000, 'a');
  // 200000 bytes at 400000 bytes a second take about half a second, long enough for several
  // progress texts to be seen.
  server.SetReply("/apk/game.apk", TestServer::Reply::Of(body).Rate(400000));
  Download("/apk/game.apk");
  EXPECT_TRUE(logs.Has("Apk 下载成功！"));
  // The progress showed while it ran: percentages with one decimal, never going back.
  const std::string prefix = "正在下载新的安装包... ";
  double previous = -1;
  int shown = 0;
  for (const std::string& status : statuses) {
    if (status.rfind(prefix, 0) != 0) continue;
    ++shown;
    // What lies between the prefix and the final percent sign; the sign itself is checked on the
    // next line.
    const std::string number = status.substr(prefix.size(), status.size() - prefix.size() - 1);
    ASSERT_EQ(status.back(), '%') << status;
    // The point must be the second character from the end, which means exactly one decimal: in
    // "12.3", of length 4, it is at index 2.
    ASSERT_EQ(number.find('.'), number.size() - 2) << status;
    const double percent = std::stod(number);
    EXPECT_GE(percent, previous) << status;
    EXPECT_LE(percent, 100.0) << status;
    previous = percent;
  }
  EXPECT_GE(shown, 2);
  EXPECT_EQ(ReadFile(Helper()->SAVE_APK_PATH), body);
  EXPECT_EQ(Helper()->SAVE_APK_PATH, DataPath("new_game_release.apk"));
  EXPECT_EQ(TipText(), "下载成功，点击确定进行安装。");
  EXPECT_TRUE(TipShown());
  EXPECT_FALSE(CloseButton()->sceneObject()->isActive());
}

// The download itself ends the same way on iOS; only the install prompt is reserved for Android,
// so the dialog text must not be the install one.
TEST_F(DownApkTest, FinishedDownloadElsewhereLeavesTheDialog) {
  Start({RuntimePlatform::Ios, true, 0, ""});
  server.SetReply("/apk/game.apk", TestServer::Reply::Of("pkg"));
  Download("/apk/game.apk");
  EXPECT_TRUE(logs.Has("Apk 下载成功！"));
  EXPECT_NE(TipText(), "下载成功，点击确定进行安装。");
}

// A status error, and a body that cannot be written where the package goes.
class FailedDownApkTest : public DownApkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailedDownApkTest, OffersTheCheckAgain) {
  const bool unwritable = GetParam();
  Start({RuntimePlatform::Android, true, 0, ""});
  if (unwritable) {
    // A directory where the package file should go: the body arrives, but the finished file cannot
    // be put in place, and the result is a data processing error instead of a status error.
    fs::create_directories(Helper()->SAVE_APK_PATH);
    server.SetReply("/apk/game.apk", TestServer::Reply::Of("pkg"));
  } else {
    server.SetReply("/apk/game.apk", TestServer::Reply::Of("no").Status(404));
  }
  Download("/apk/game.apk");
  EXPECT_TRUE(logs.Has("DownApk 失败，请检查网络并重试！"));
  EXPECT_FALSE(logs.Has("Apk 下载成功！"));
  EXPECT_TRUE(logs.HasPrefix(unwritable ? "DataProcessingError: " : "ProtocolError: "));
  EXPECT_EQ(TipText(), "安装包下载失败，请检查网络并重试！");
  // Asks for a regular file rather than for any entry, because in the unwritable case the
  // directory made above may still be there.
  EXPECT_FALSE(fs::is_regular_file(Helper()->SAVE_APK_PATH));
  SetVersionReply(R"({"versionData":{"dev_hash":"h1"}})");
  view->tipBtn->Click();
  // Download went around the version check, so the request caused by this press is the first one
  // counted.
  EXPECT_TRUE(RunUntil([this] { return VersionRequests() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedDownApkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnwritableTarget" : "StatusError";
                         });

// The package file from a misbehaving server: a failed download keeps no file and offers the
// check again; a redirect on the same server is followed, one elsewhere refused.
struct PackageFaultCase {
  const char* name;
  engine::httptest::Fault fault;
  bool downloads;
  // Empty for the row that succeeds, which returns before the log is searched.
  const char* says;  // in the logged failure
};

class PackageFileFaultTest : public DownApkTest,
                             public ::testing::WithParamInterface<PackageFaultCase> {};

// The last argument of the fault limits it to one request, so the first download meets it and the
// second finds the server in order. The stated size "1" allows 2202009 bytes, far above the 20000
// of the real body, and that cap is what ends the endless one.
TEST_P(PackageFileFaultTest, FailsWithoutAFileOrFollowsOnlyTheSameServer) {
  using engine::httptest::Fault;
  const PackageFaultCase& c = GetParam();
  Start({RuntimePlatform::Android, true, 0, ""});
  // The low-speed limit of every transfer, shortened.
  engine::HttpClient::SetLowSpeedLimit(64, 1);
  const std::string body(20000, 'p');
  server.SetReply("/apk/game.apk", TestServer::Reply::Of(body));
  server.Faults().Add({"/apk/game.apk", c.fault, 1});
  Download("/apk/game.apk", "1");
  // The limit applies to the whole client, so it is put back before the first assertion and the
  // following transfers are not held to one second.
  engine::HttpClient::SetLowSpeedLimit(64, 60);
  if (c.downloads) {
    EXPECT_TRUE(logs.Has("Apk 下载成功！"));
    EXPECT_EQ(ReadFile(Helper()->SAVE_APK_PATH), body);
    return;
  }
  EXPECT_TRUE(logs.Has("DownApk 失败，请检查网络并重试！"));
  bool said = false;
  // The wording may appear in any line and at any place in it, so the whole log is searched
  // instead of one known prefix.
  for (const std::string& line : logs.WithPrefix(""))
    said = said || line.find(c.says) != std::string::npos;
  EXPECT_TRUE(said) << c.says;
  EXPECT_FALSE(fs::exists(Helper()->SAVE_APK_PATH));
  EXPECT_EQ(TipText(), "安装包下载失败，请检查网络并重试！");
  // The check again, against the mended server, downloads it whole.
  Download("/apk/game.apk", "1");
  EXPECT_EQ(ReadFile(Helper()->SAVE_APK_PATH), body);
}

// The first three rows are cut off by the shortened low-speed limit. The redirects differ only in
// their target: another host name is refused even with the same port and path, a file address is
// refused, and the server's own base address is followed.
INSTANTIATE_TEST_SUITE_P(
    Faults, PackageFileFaultTest,
    ::testing::Values(
        PackageFaultCase{"NeverAnswers", engine::httptest::Fault::NeverAnswer(), false,
                         "slower than 64 bytes/s"},
        PackageFaultCase{"Stalls", engine::httptest::Fault::Stall(1000), false, "slower than"},
        PackageFaultCase{"Trickles", engine::httptest::Fault::Trickle(1), false, "slower than"},
        PackageFaultCase{"ResetMidBody", engine::httptest::Fault::Reset(1000), false, "reset"},
        PackageFaultCase{"CutShort", engine::httptest::Fault::LongLength(100), false,
                         "ConnectionError"},
        PackageFaultCase{"Endless", engine::httptest::Fault::Endless(), false, "exceeds the cap"},
        PackageFaultCase{"HugeHeaders", engine::httptest::Fault::BigHeaders(65536), false,
                         "head is longer than"},
        PackageFaultCase{"RedirectOtherHost",
                         engine::httptest::Fault::Redirect("http://localhost:{ServerPort}{Path}"),
                         false, "refused"},
        PackageFaultCase{"RedirectToAFile",
                         engine::httptest::Fault::Redirect("file:///etc/hostname"), false,
                         "refused"},
        PackageFaultCase{"RedirectSameHost",
                         engine::httptest::Fault::Redirect("{ServerBase}{Path}"), true, ""}),
    [](const ::testing::TestParamInfo<PackageFaultCase>& info) { return info.param.name; });

// --- Signed replies ---

struct SignedReplyCase {
  const char* name;
  // When false, the address of the signature answers 404, although the reply itself is served as
  // usual.
  bool serveEnvelope;
  // Signs with a second, freshly made key pair: the envelope is well formed, but not by the key
  // the package pins.
  bool otherKey;
  std::int64_t expiresIn;   // seconds from now
  std::uint64_t counter;
  std::uint64_t accepted;   // highest counter accepted before (0: none)
  bool accept;
};

class SignedReplyTest : public UpdateHelpTest,
                        public ::testing::WithParamInterface<SignedReplyCase> {};

// The package pins one public key, and the signature is fetched from its own address beside the
// reply. Refused rows must leave the stored hash, reply and counter as they were; accepted rows
// must update all three.
TEST_P(SignedReplyTest, OnlyARecentReplyOfThePinnedKeySelectsItsCatalog) {
  namespace ec = engine::content;
  const SignedReplyCase& c = GetParam();
  ec::CatalogSignature::PublicKey pinned{}, other{};
  ec::CatalogSignature::SecretKey pinnedSecret{}, otherSecret{};
  ec::CatalogSignature::GenerateKeyPair(pinned, pinnedSecret);
  ec::CatalogSignature::GenerateKeyPair(other, otherSecret);
  Build build;
  build.replyPublicKey = ec::CatalogSignature::ToHex(pinned.data(), pinned.size());
  Start(build);
  // The key's first 8 bytes as 16 hex digits are part of the preference name, so each pinned key
  // has a counter of its own. The name has to match the one the version check uses.
  const std::string counterKey =
      "replyCounter_" + ec::CatalogSignature::ToHex(pinned.data(), 8);
  // With 0 the key is left out altogether, which is the state of a launcher that has not accepted
  // a signed reply yet.
  if (c.accepted) Prefs::SetString(counterKey, std::to_string(c.accepted));
  Prefs::SetString("addressableHash", "old");

  const std::string body = R"({"versionData":{"dev_hash":"h_signed"}})";
  SetVersionReply(body);
  // Expiry is an absolute time in seconds on the system clock, so it is worked out from the real
  // time and not from the game's fixed step.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  if (c.serveEnvelope) {
    server.SetReply("/login/version.sig",
                    TestServer::Reply::Of(ec::ReplySignature::Sign(
                        body, c.counter, now + c.expiresIn, c.otherKey ? otherSecret : pinnedSecret)));
  } else {
    server.SetReply("/login/version.sig", TestServer::Reply::Of("not here").Status(404));
  }
  // True for the refused rows as well: like other replies that cannot be used, they go to the
  // error message and the task still returns true.
  EXPECT_TRUE(RunCheck());
  EXPECT_EQ(server.RequestCount("/login/version.sig"), 1);
  if (c.accept) {
    EXPECT_EQ(Prefs::GetString("addressableHash"), "h_signed");
    EXPECT_EQ(Prefs::GetString("checkVersionKey"), body);
    // The stored counter never goes back: accepting 101 after 100 stores 101, and accepting 100
    // again leaves 100.
    EXPECT_EQ(Prefs::GetString(counterKey), std::to_string(std::max(c.counter, c.accepted)));
    EXPECT_FALSE(logs.Has(UpdateErrorLine("热更数据错误，请联系客服！(1)")));
  } else {
    EXPECT_TRUE(logs.Has(UpdateErrorLine("热更数据错误，请联系客服！(1)")));
    EXPECT_TRUE(logs.HasPrefix("version reply refused: "));
    // Nothing of a refused reply is kept or used.
    EXPECT_EQ(Prefs::GetString("addressableHash"), "old");
    EXPECT_FALSE(Prefs::HasKey("checkVersionKey"));
    // The default "0" covers the rows without an earlier counter, where the key must still be
    // missing.
    EXPECT_EQ(Prefs::GetString(counterKey, "0"), std::to_string(c.accepted));
    RunSeconds(0.3);
    EXPECT_FALSE(CheckUpdateStarted());
  }
}

constexpr std::int64_t DAY = 24 * 60 * 60;

// An equal counter is accepted, so the service may send the same reply many times, while 99 after
// 100 is refused as a replay. A reply that ran out 23 hours ago still passes and one that ran out
// 25 hours ago does not, which puts the clock tolerance between the two.
INSTANTIATE_TEST_SUITE_P(
    Replies, SignedReplyTest,
    ::testing::Values(
        SignedReplyCase{"Signed", true, false, 30 * DAY, 100, 0, true},
        SignedReplyCase{"SameCounterAgain", true, false, 30 * DAY, 100, 100, true},
        SignedReplyCase{"NewerCounter", true, false, 30 * DAY, 101, 100, true},
        SignedReplyCase{"ExpiredWithinTheClockTolerance", true, false, -23 * 60 * 60, 100, 0,
                        true},
        SignedReplyCase{"Unsigned", false, false, 0, 0, 0, false},
        SignedReplyCase{"WrongKey", true, true, 30 * DAY, 100, 0, false},
        SignedReplyCase{"Expired", true, false, -DAY - 3600, 100, 0, false},
        SignedReplyCase{"ReplayedOlderCounter", true, false, 30 * DAY, 99, 100, false}),
    [](const ::testing::TestParamInfo<SignedReplyCase>& info) { return info.param.name; });

// A package without a pinned key takes the reply as it is and sends no second request, so such a
// service need not offer a signature.
TEST_F(UpdateHelpTest, WithoutAPinnedKeyNoEnvelopeIsAskedFor) {
  Start();
  SetVersionReply(R"({"versionData":{"dev_hash":"h1"}})");
  EXPECT_TRUE(RunCheck());
  EXPECT_EQ(Prefs::GetString("addressableHash"), "h1");
  EXPECT_EQ(server.RequestCount("/login/version.sig"), 0);
}

// A package body far past the size the reply states is cut off as it arrives, and nothing of
// it is kept; one within it (the stated size is rounded for show) is taken.
TEST_F(DownApkTest, PackageBodyStopsAtTheStatedSize) {
  // The body of 4194304 bytes is well above the 2202009 that a stated size of "1" allows, so the
  // failure comes from the cap and not from rounding.
  Start({RuntimePlatform::Android, true, 0, ""});
  server.SetReply("/apk/game.apk", TestServer::Reply::Of(std::string(4u << 20, 'a')));
  Download("/apk/game.apk", "1");
  EXPECT_TRUE(logs.Has("DownApk 失败，请检查网络并重试！"));
  EXPECT_TRUE(logs.HasPrefix("DataProcessingError: body of 4194304 bytes exceeds the cap of"));
  EXPECT_FALSE(fs::exists(Helper()->SAVE_APK_PATH));

  // 1100000 bytes are more than one megabyte of either kind, yet within the cap for "1.0". This is
  // the room StatedPackageCap leaves for a rounded size.
  server.SetReply("/apk/game.apk", TestServer::Reply::Of(std::string(1100000, 'a')));
  Download("/apk/game.apk", "1.0");
  EXPECT_TRUE(logs.Has("Apk 下载成功！"));
  EXPECT_EQ(fs::file_size(Helper()->SAVE_APK_PATH), 1100000u);
}

}  // namespace
}  // namespace velmor::host

// Whole start-ups of the sample application, from the launcher scene's first frame to the
// active game scene (or to the dialog that stops the flow), against a scripted loopback
// version service and content host.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/code/GameEntry.h"
#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/Sha256.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/RoutineRunner.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneObject.h"
#include "host/analytics/AotAnalysisMgr.h"
#include "host/config/GameBuildConfig.h"
#include "engine/content/runtime/ContentLocation.h"
#include "engine/content/runtime/ContentSystem.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/launcher/UpdateProgress.h"
#include "host/launcher/tests/flows/FlowHarness.h"
#include "host/launcher/tests/flows/LauncherPeer.h"

extern char** environ;

namespace velmor::host::flowtest {
namespace {

namespace fs = std::filesystem;
namespace ec = engine::content;
using engine::NetworkReachability;
using engine::Prefs;
using engine::SceneObject;
using engine::code::GameEntry;
using Reply = engine::httptest::TestServer::Reply;
using Peer = AddressableUpdaterTestPeer;

constexpr const char* RESTART = "重启";
constexpr const char* FAILED_DOWNLOAD = "网络状况不佳，热更失败，请重启客户端。(1)";
constexpr const char* STALLED_DOWNLOAD = "网络状况不佳，热更失败，请重启客户端。(2)";
constexpr const char* INIT_TIMED_OUT = "资源初始化失败，请重启客户端。(0)";
constexpr const char* DIRECT_START_FAILED = "初始化异常，请重试。(2)";
// Where the first start of a two-start test keeps its files, and the phone it runs on (set for
// the child process only).
constexpr const char* FIRST_START_ROOT_ENV = "VELMOR_FLOW_FIRST_START_ROOT";
constexpr const char* FIRST_START_ANDROID_ENV = "VELMOR_FLOW_FIRST_START_ANDROID";
constexpr const char* POLL_LINE = "isdown = False";
constexpr const char* DOWNLOAD_DONE_LINE = "UpdateFinish ================ use ";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The name the content system's bundle cache gives a bundle file: its digest.
std::string CacheName(const fs::path& bundle) {
  return ec::Sha256::ToHex(ec::Sha256::Of(ReadFile(bundle))) + ".bundle";
}

int Count(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// How many texts contain `part`.
int CountContaining(const std::vector<std::string>& texts, const std::string& part) {
  return static_cast<int>(std::count_if(texts.begin(), texts.end(), [&part](const std::string& t) {
    return t.find(part) != std::string::npos;
  }));
}

// Whether some line containing `later` comes after the first line containing `earlier`.
bool LoggedAfter(const std::vector<std::string>& lines, const std::string& earlier,
                 const std::string& later) {
  auto first = std::find_if(lines.begin(), lines.end(), [&earlier](const std::string& l) {
    return l.find(earlier) != std::string::npos;
  });
  return first != lines.end() && std::any_of(first, lines.end(), [&later](const std::string& l) {
           return l.find(later) != std::string::npos;
         });
}

std::shared_ptr<AddressableUpdater> Launcher() {
  engine::Ref<SceneObject> mgr = SceneObject::Find("Mgr");
  if (!mgr) return nullptr;
  engine::Ref<AddressableUpdater> launcher = mgr->GetComponent<AddressableUpdater>();
  return launcher ? launcher.Shared() : nullptr;
}

class LauncherFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velmor-flow-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    flow_ = std::make_unique<FlowHarness>(root_);
  }
  void TearDown() override {
    flow_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The launcher's catalog folder of this run.
  fs::path CatalogDir() const { return flow_->dataDir() / "aa"; }

  // The sample catalog with the texts bundle declared `size` bytes large, served with its
  // settings under its own hash; returns that hash. Its bundle then fails to download (the
  // server sends the real, shorter file), which is enough to see whether a download started.
  std::string ServeCatalogWithTextsSize(std::uint64_t size) {
    const std::string hash = FlowHarness::SampleCatalogHash();
    ec::Catalog sample = ec::Catalog::FromFile(
        (FlowHarness::SampleUpdateDir() / "catalog" / ec::ContentSettings::CatalogFileName(hash))
            .string());
    ec::CatalogData data = sample.ToData();
    const std::string texts = FlowHarness::SampleBundleFile("texts");
    bool found = false;
    for (ec::LocationData& location : data.locations) {
      if (location.bundle && location.bundle->fileName == texts) {
        location.bundle->size = size;
        found = true;
      }
    }
    EXPECT_TRUE(found);
    const std::vector<std::uint8_t> bytes = ec::Catalog::Serialize(data);
    const std::string bigHash = ec::Sha256::ToHex(ec::Sha256::Of(bytes.data(), bytes.size()));
    ec::ContentSettings settings;
    settings.catalogId = "{ContentRoot}/catalog/" + ec::ContentSettings::CatalogFileName(bigHash);
    settings.catalogHash = bigHash;
    auto& server = flow_->server();
    server.ServeFolder("/update/", FlowHarness::SampleUpdateDir());
    server.SetReply(FlowHarness::CatalogPath(ec::ContentSettings::SettingsFileName(bigHash)),
                    Reply::Of(settings.ToJson()));
    server.SetReply(FlowHarness::CatalogPath(ec::ContentSettings::CatalogFileName(bigHash)),
                    Reply::Of(std::string(bytes.begin(), bytes.end())));
    server.SetReply("/version", Reply::Of(flow_->VersionReply(bigHash)));
    return bigHash;
  }

  // The launcher once its scene has loaded (held, it outlives its object).
  std::shared_ptr<AddressableUpdater> RunUntilLauncher() {
    std::shared_ptr<AddressableUpdater> launcher;
    flow_->RunUntil([&launcher] { return (launcher = Launcher()) != nullptr; }, 10);
    return launcher;
  }

  void ExpectRestartDialog(const std::string& text, int type = 100) {
    Screen screen = FlowHarness::ReadScreen();
    EXPECT_TRUE(screen.tipShown);
    EXPECT_EQ(screen.tipText, text);
    EXPECT_EQ(screen.tipButton, RESTART);
    EXPECT_TRUE(FlowHarness::HasAnalytics(fmt::format("热更错误->{}", type))) << text;
    EXPECT_EQ(GameEntry::StartedCount(), 0);
    // The restart button quits; the player starts the application again by hand.
    EXPECT_TRUE(FlowHarness::PressTipButton());
    EXPECT_TRUE(engine::Application::quitRequested());
  }

  fs::path root_;
  std::unique_ptr<FlowHarness> flow_;
};

// --- A fresh installation that downloads the content its labels still need ---

class FreshInstallTest : public LauncherFlowTest,
                         public ::testing::WithParamInterface<NetworkReachability> {};

TEST_P(FreshInstallTest, DownloadsTheMissingBundleAndStartsTheGameCode) {
  flow_->ServeSampleContent();
  StartOptions options;
  options.network = GetParam();
  flow_->Start(options);
  // Held beyond the launcher object's end, to see what it let go of.
  std::shared_ptr<AddressableUpdater> launcher = RunUntilLauncher();
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(flow_->RunUntilGameStarted()) << FlowHarness::ReadScreen().tipText;

  // The game scene is active and its entry point ran the downloaded code.
  EXPECT_EQ(GameEntry::StartedCount(), 1);
  EXPECT_NE(GameEntry::LastResult().find("Velmor sample"), std::string::npos)
      << GameEntry::LastResult();
  EXPECT_EQ(FlowHarness::ActiveSceneName(), "GameScene");
  for (const char* gone : {"Mgr", "EventSystem", "Directional Light"}) {
    EXPECT_FALSE(SceneObject::Find(gone)) << gone;
  }
  EXPECT_TRUE(SceneObject::Find("Canvas"));
  EXPECT_TRUE(SceneObject::Find("Camera"));
  EXPECT_EQ(FlowHarness::ReadScreen().status, LauncherText(9));
  EXPECT_FALSE(FlowHarness::ReadScreen().tipShown);

  // Only the small remote bundle of the "default" label was needed: no question on any network.
  const fs::path texts =
      FlowHarness::SampleUpdateDir() / "bundles" / FlowHarness::SampleBundleFile("texts");
  EXPECT_TRUE(
      flow_->Logged(fmt::format("sizeHandlet ----Result size =: {}", fs::file_size(texts))));
  EXPECT_FALSE(flow_->LoggedContaining("当前网络为非wifi下"));
  EXPECT_EQ(flow_->server().RequestCount(FlowHarness::BundlePath(texts.filename().string())), 1);
  EXPECT_EQ(flow_->CachedBundles(), std::vector<std::string>{CacheName(texts)});
  EXPECT_TRUE(flow_->Logged("正在检测资源更新..."));
  // The poll that saw the download done shows no progress after it.
  EXPECT_TRUE(flow_->LoggedContaining(DOWNLOAD_DONE_LINE));
  EXPECT_FALSE(LoggedAfter(flow_->LogLines(), DOWNLOAD_DONE_LINE, POLL_LINE));
  // The game scene has loaded: the download's handle and locations are let go.
  EXPECT_FALSE(Peer::HoldsDownload(*launcher));
  EXPECT_EQ(Peer::DownloadLocations(*launcher), 0u);

  // The catalog files of the selected hash were fetched, and the download completed.
  const std::string hash = FlowHarness::SampleCatalogHash();
  EXPECT_TRUE(fs::is_regular_file(CatalogDir() / ("settings_" + hash + ".json")));
  EXPECT_TRUE(fs::is_regular_file(CatalogDir() / (hash + ".bundle")));
  EXPECT_EQ(Prefs::GetInt("addressableUpdateKey", -1), 0);
  EXPECT_EQ(Prefs::GetString("addressableHash"), hash);

  // Content ready before the show time: the preload path reports completion twice.
  const std::vector<std::string> analytics = FlowHarness::AnalyticsTexts();
  EXPECT_EQ(Count(analytics, AotAnalysisMgr::BuildBaseEventJson("start_update")), 1);
  EXPECT_EQ(Count(analytics, AotAnalysisMgr::BuildBaseEventJson("update_complete")), 2);
  EXPECT_FALSE(FlowHarness::HasAnalytics("update_error"));
}

INSTANTIATE_TEST_SUITE_P(Networks, FreshInstallTest,
                         ::testing::Values(NetworkReachability::LocalAreaNetwork,
                                           NetworkReachability::CarrierData),
                         [](const ::testing::TestParamInfo<NetworkReachability>& info) {
                           return std::string(engine::NetworkReachabilityName(info.param));
                         });

// --- The size question ---

struct SizeCase {
  const char* name;
  NetworkReachability network;
  std::uint64_t size;
  const char* question;  // nullptr: the download starts without asking
};

class DownloadSizeQuestionTest : public LauncherFlowTest,
                                 public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DownloadSizeQuestionTest, AsksOffWifiAtOrAbove101MiBAndDownloadsTheCountedLocations) {
  const SizeCase& c = GetParam();
  ServeCatalogWithTextsSize(c.size);
  StartOptions options;
  options.network = c.network;
  flow_->Start(options);
  const std::string textsPath = FlowHarness::BundlePath(FlowHarness::SampleBundleFile("texts"));
  auto& server = flow_->server();

  if (c.question != nullptr) {
    ASSERT_TRUE(flow_->RunUntilTip(c.question));
    // Nothing downloads before the player agrees.
    flow_->RunUntil([] { return false; }, 30);
    EXPECT_EQ(server.RequestCount(textsPath), 0);
    EXPECT_FALSE(Prefs::HasKey("addressableUpdateKey"));
    EXPECT_TRUE(FlowHarness::HasAnalytics("热更错误->2"));
    // What the launcher tells those who show its progress: it asks, for this size.
    EXPECT_EQ(UpdateProgress::Current().phase, UpdateProgress::Phase::Asking);
    EXPECT_EQ(UpdateProgress::Current().totalBytes, c.size);
    ASSERT_TRUE(FlowHarness::PressTipButton());
    EXPECT_FALSE(FlowHarness::ReadScreen().tipShown);
    EXPECT_EQ(UpdateProgress::Current().phase, UpdateProgress::Phase::Downloading);
    EXPECT_EQ(Prefs::GetInt("addressableUpdateKey"), 1);
  }

  // The download fetches the bundle the size counted (and fails on the shorter file).
  ASSERT_TRUE(flow_->RunUntilTip(FAILED_DOWNLOAD));
  EXPECT_EQ(server.RequestCount(textsPath), 1);
  EXPECT_EQ(flow_->LoggedContaining("当前网络为非wifi下"), c.question != nullptr);
  EXPECT_EQ(Prefs::GetInt("addressableUpdateKey"), 1);
  EXPECT_EQ(UpdateProgress::Current().phase, UpdateProgress::Phase::Failed);
  EXPECT_EQ(UpdateProgress::Current().totalBytes, c.size);
  ExpectRestartDialog(FAILED_DOWNLOAD);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DownloadSizeQuestionTest,
    ::testing::Values(
        SizeCase{"CarrierAt101MiB", NetworkReachability::CarrierData, 105906176,
                 "当前网络为非wifi下，此次更新内容大小为... 101.0M,是否下载?"},
        SizeCase{"CarrierAt200MiB", NetworkReachability::CarrierData, 209715200 + 524288,
                 "当前网络为非wifi下，此次更新内容大小为... 200.0M,是否下载?"},
        SizeCase{"CarrierAt100MiB", NetworkReachability::CarrierData, 104857600, nullptr},
        SizeCase{"WifiAt200MiB", NetworkReachability::LocalAreaNetwork, 209715200, nullptr}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// --- A second start finds its content in place ---

// The first start of SecondStartHasNothingToDownload, run in a process of its own (the host's
// singletons live for the process, as on a phone). Skipped when run on its own.
TEST(LauncherFlowFirstStart, RunsAFreshInstallIntoTheGivenFolder) {
  const char* root = getenv(FIRST_START_ROOT_ENV);
  if (root == nullptr) GTEST_SKIP() << "only runs as the first start of a two-start flow";
  const bool android = getenv(FIRST_START_ANDROID_ENV) != nullptr;
  FlowHarness flow(root);
  flow.ServeSampleContent();
  StartOptions options;
  if (android) options.platform = engine::RuntimePlatform::Android;
  flow.Start(options);
  ASSERT_TRUE(flow.RunUntilGameStarted());
  // The first Android start under an application version runs from the packed content.
  EXPECT_EQ(flow.server().RequestCount("/version"), android ? 0 : 1);
}

// Runs the first start of a two-start test in a child process (the host's singletons live for
// the process, as on a phone); it leaves its files and preferences below `root`.
::testing::AssertionResult RunFirstStart(const fs::path& root, bool android) {
  if (setenv(FIRST_START_ROOT_ENV, root.c_str(), 1) != 0 ||
      (android && setenv(FIRST_START_ANDROID_ENV, "1", 1) != 0)) {
    return ::testing::AssertionFailure() << "setenv failed";
  }
  std::string filter = "--gtest_filter=LauncherFlowFirstStart.*";
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, environ);
  unsetenv(FIRST_START_ROOT_ENV);
  unsetenv(FIRST_START_ANDROID_ENV);
  if (spawned != 0) return ::testing::AssertionFailure() << "posix_spawn failed";
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return ::testing::AssertionFailure() << "the first start failed";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(LauncherFlowTest, SecondStartHasNothingToDownload) {
  ASSERT_TRUE(RunFirstStart(root_, false));

  flow_->ServeSampleContent();
  flow_->Start();
  ASSERT_TRUE(flow_->RunUntilGameStarted()) << FlowHarness::ReadScreen().tipText;

  EXPECT_TRUE(flow_->Logged("没有资源需要更新"));
  EXPECT_TRUE(flow_->Logged("sizeHandlet ----Result size =: 0"));
  const std::string hash = FlowHarness::SampleCatalogHash();
  auto& server = flow_->server();
  EXPECT_EQ(server.RequestCount("/version"), 1);
  EXPECT_EQ(server.RequestCount(FlowHarness::CatalogPath("settings_" + hash + ".json")), 0);
  EXPECT_EQ(server.RequestCount(FlowHarness::BundlePath(FlowHarness::SampleBundleFile("texts"))),
            0);
  EXPECT_EQ(Prefs::GetInt("addressableUpdateKey", -1), 0);
  EXPECT_EQ(GameEntry::StartedCount(), 1);
  EXPECT_EQ(FlowHarness::ActiveSceneName(), "GameScene");
}

// Entering the game notes the application version on Android, so every later start of it
// checks the version again.
TEST_F(LauncherFlowTest, AndroidSecondStartOfAVersionChecksTheVersion) {
  ASSERT_TRUE(RunFirstStart(root_, true));

  flow_->ServeSampleContent();
  StartOptions options;
  options.platform = engine::RuntimePlatform::Android;
  flow_->Start(options);
  EXPECT_EQ(Prefs::GetInt("iEnterGame_" + engine::Application::version(), 0), 1);
  ASSERT_TRUE(flow_->RunUntilGameStarted()) << FlowHarness::ReadScreen().tipText;
  EXPECT_TRUE(flow_->Logged("iEnterGame , is1"));
  EXPECT_EQ(flow_->server().RequestCount("/version"), 1);
  EXPECT_EQ(GameEntry::StartedCount(), 1);
}

// --- Failures on the way ---

TEST_F(LauncherFlowTest, TransportFailureOfTheVersionRequestOffersARetryThatGoesOn) {
  flow_->ServeSampleContent();
  auto& server = flow_->server();
  // The first reply breaks off mid-body: a connection error for the client.
  server.SetReply("/version",
                  Reply::Of(flow_->VersionReply(FlowHarness::SampleCatalogHash())).CutAfter(8));
  flow_->Start();
  ASSERT_TRUE(flow_->RunUntilTip(LauncherText(5)));
  EXPECT_EQ(FlowHarness::ReadScreen().tipButton, LauncherText(6));
  EXPECT_TRUE(FlowHarness::HasAnalytics("热更错误->1"));
  EXPECT_EQ(server.RequestCount("/version"), 1);

  server.SetReply("/version", Reply::Of(flow_->VersionReply(FlowHarness::SampleCatalogHash())));
  ASSERT_TRUE(FlowHarness::PressTipButton());
  EXPECT_FALSE(FlowHarness::ReadScreen().tipShown);
  ASSERT_TRUE(flow_->RunUntilGameStarted()) << FlowHarness::ReadScreen().tipText;
  EXPECT_EQ(server.RequestCount("/version"), 2);
  EXPECT_EQ(Prefs::GetInt("addressableUpdateKey", -1), 0);
}

TEST_F(LauncherFlowTest, DownloadThatStopsMovingEndsInTheStallError) {
  // The texts bundle, declared 2 MiB large: three quarters arrive, then nothing more while the
  // test runs.
  ServeCatalogWithTextsSize(std::uint64_t{2} << 20);
  const std::string textsPath = FlowHarness::BundlePath(FlowHarness::SampleBundleFile("texts"));
  auto& server = flow_->server();
  server.SetReply(textsPath, Reply::Of(std::string(std::size_t{2} << 20, 'x')));
  server.Faults().Add({textsPath, engine::httptest::Fault::Stall(std::uint64_t{3} << 19)});
  flow_->Start();
  std::shared_ptr<AddressableUpdater> launcher = RunUntilLauncher();
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(flow_->RunUntil([this] { return flow_->LoggedContaining(POLL_LINE); }, 3000));
  EXPECT_EQ(Prefs::GetInt("addressableUpdateKey"), 1);
  engine::FrameLoop& loop = engine::FrameLoop::Main();
  auto polls = [this] { return CountContaining(flow_->LogLines(), POLL_LINE); };

  // While downloading, the notice panel closes once the launcher has run 1.5 × SHOW_TIME (the
  // sample's splash image raises SHOW_TIME to 5.6 s).
  ASSERT_FLOAT_EQ(Peer::ShowTimeSetting(*launcher), 5.6f);
  const float noticeCloses = 1.5f * 5.6f;
  ASSERT_LT(Peer::Runtime(*launcher), noticeCloses - 1.0f);
  for (int frame = 0; Peer::Runtime(*launcher) < noticeCloses; ++frame) {
    ASSERT_LT(frame, 400);
    ASSERT_TRUE(FlowHarness::ReadScreen().noticeShown) << Peer::Runtime(*launcher);
    loop.RunFrame();
  }
  EXPECT_FALSE(FlowHarness::ReadScreen().noticeShown) << Peer::Runtime(*launcher);

  // A poll whenever the summed frame time has passed 0.1 s: every second frame of 0.052 s,
  // every third of 0.05 s (two of them make exactly 0.1).
  for (const auto& [step, gap] : {std::pair{0.052, 2}, std::pair{0.05, 3}}) {
    loop.UseFixedStep(step);
    std::vector<int> pollFrames;
    for (int frame = 0; frame < 16; ++frame) {
      const int before = polls();
      loop.RunFrame();
      if (polls() > before) pollFrames.push_back(frame);
    }
    ASSERT_GE(pollFrames.size(), 4u) << step;
    for (std::size_t i = 1; i < pollFrames.size(); ++i) {
      EXPECT_EQ(pollFrames[i] - pollFrames[i - 1], gap) << step;
    }
  }

  // The progress text: downloaded and total megabytes with two decimals, the percentage with
  // one.
  EXPECT_EQ(FlowHarness::ReadScreen().status,
            fmt::format(fmt::runtime(LauncherText(8)), "1.50", "2.00", "75.0"));

  // The stall limit is 38.5 s of polling-frame time (one frame's time per poll while the
  // percentage stands still). With the body really stalled every frame lasts as long in real
  // time, so large frames only save frames, not seconds.
  loop.UseFixedStep(2.0);
  int expectedPolls = 0;
  for (float stalled = Peer::StallTime(*launcher); !(stalled > 38.5f); stalled += 2.0f) {
    ++expectedPolls;
  }
  const int pollsBefore = polls();
  ASSERT_TRUE(flow_->RunUntilTip(STALLED_DOWNLOAD, 40));
  EXPECT_EQ(polls() - pollsBefore, expectedPolls);
  EXPECT_TRUE(flow_->Logged("异常超时---"));

  // The download stopped counting: the error shows once, however long the dialog stands.
  loop.UseFixedStep(1.0 / 30.0);
  flow_->RunUntil([] { return false; }, 12);
  EXPECT_EQ(polls() - pollsBefore, expectedPolls);
  EXPECT_EQ(Count(flow_->LogLines(), "异常超时---"), 1);
  EXPECT_EQ(CountContaining(FlowHarness::AnalyticsTexts(), "热更错误->"), 1);
  // The catalog check ended long before: the initialisation limit never cut the download off.
  EXPECT_FALSE(flow_->Logged("Connect Timed Out"));
  EXPECT_EQ(Prefs::GetInt("addressableUpdateKey"), 1);
  EXPECT_TRUE(flow_->CachedBundles().empty());
  ExpectRestartDialog(STALLED_DOWNLOAD);
}

// --- A download that ends after the show time ---

TEST_F(LauncherFlowTest, DownloadEndingAfterTheShowTimeEntersThroughTheActivatingLoad) {
  flow_->ServeSampleContent();
  const std::string texts = FlowHarness::SampleBundleFile("texts");
  const std::string body = ReadFile(FlowHarness::SampleUpdateDir() / "bundles" / texts);
  // About five seconds for the bundle: past the show time of 3.6 s.
  flow_->server().SetReply(FlowHarness::BundlePath(texts),
                           Reply::Of(body).Rate(std::max<std::size_t>(1, body.size() / 5)));
  flow_->Start();
  std::shared_ptr<AddressableUpdater> launcher = RunUntilLauncher();
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(flow_->RunUntil([this] { return flow_->LoggedContaining(POLL_LINE); }, 3000));
  EXPECT_TRUE(FlowHarness::ReadScreen().backgroundLoaded);
  ASSERT_TRUE(flow_->RunUntilGameStarted()) << FlowHarness::ReadScreen().tipText;
  EXPECT_GT(Peer::Runtime(*launcher), 3.6f);

  EXPECT_EQ(Peer::SceneStatus(*launcher), 3);
  EXPECT_EQ(FlowHarness::ActiveSceneName(), "GameScene");
  EXPECT_FALSE(FlowHarness::ReadScreen().tipShown);
  // The view let go of its loaded images once the game scene had loaded.
  EXPECT_FALSE(FlowHarness::ReadScreen().backgroundLoaded);
  EXPECT_FALSE(Peer::HoldsDownload(*launcher));
  EXPECT_EQ(Peer::DownloadLocations(*launcher), 0u);
  EXPECT_FALSE(LoggedAfter(flow_->LogLines(), DOWNLOAD_DONE_LINE, POLL_LINE));
  EXPECT_EQ(Prefs::GetInt("addressableUpdateKey", -1), 0);
  // Entered once, straight into the game scene.
  EXPECT_EQ(Count(FlowHarness::AnalyticsTexts(),
                  AotAnalysisMgr::BuildBaseEventJson("update_complete")),
            1);
  EXPECT_FALSE(flow_->Logged("Connect Timed Out"));
}

TEST_F(LauncherFlowTest, InitialisationStillRunningAfter12Point2SecondsStopsEveryRoutine) {
  // A signed-catalog build whose signature never arrives keeps the initialisation running.
  ec::CatalogSignature::PublicKey publicKey{};
  ec::CatalogSignature::SecretKey secretKey{};
  ec::CatalogSignature::GenerateKeyPair(publicKey, secretKey);
  const std::string hash = FlowHarness::SampleCatalogHash();
  ec::ContentSettings settings;
  settings.catalogId = "{ContentRoot}/catalog/" + ec::ContentSettings::CatalogFileName(hash);
  settings.catalogHash = hash;
  settings.signatureId = "{ContentRoot}/catalog/" + ec::ContentSettings::SignatureFileName(hash);
  flow_->ServeSampleContent();
  auto& server = flow_->server();
  server.SetReply(FlowHarness::CatalogPath(ec::ContentSettings::SettingsFileName(hash)),
                  Reply::Of(settings.ToJson()));
  server.SetReply(FlowHarness::CatalogPath(ec::ContentSettings::SignatureFileName(hash)),
                  Reply::Of("never").Delay(300000));
  StartOptions options;
  options.catalogPublicKey = ec::CatalogSignature::ToHex(publicKey.data(), publicKey.size());
  flow_->Start(options);
  std::shared_ptr<AddressableUpdater> launcher = RunUntilLauncher();
  ASSERT_TRUE(launcher);

  // The limit is 12.2 s of frame time from the start of the initialisation.
  ASSERT_TRUE(flow_->RunUntil([&launcher] { return Peer::CheckingUpdate(*launcher); }, 3000));
  const float started = Peer::Runtime(*launcher);
  ASSERT_TRUE(flow_->RunUntilTip(INIT_TIMED_OUT, 3000));
  EXPECT_NEAR(Peer::Runtime(*launcher) - started, 12.2f, 1.5f / 30.0f);
  EXPECT_TRUE(flow_->Logged("Connect Timed Out"));
  EXPECT_EQ(
      server.RequestCount(FlowHarness::CatalogPath(ec::ContentSettings::SignatureFileName(hash))),
      1);
  EXPECT_EQ(engine::FrameLoop::Main().Routines().RunningCount(launcher.get()), 0u);

  // Nothing goes on behind the dialog: no catalog check, no download, no game.
  flow_->RunUntil([] { return false; }, 60);
  EXPECT_FALSE(flow_->LoggedContaining("CheckIfNeededUpdate use"));
  EXPECT_FALSE(flow_->LoggedContaining("sizeHandlet"));
  EXPECT_EQ(FlowHarness::ReadScreen().tipText, INIT_TIMED_OUT);
  ExpectRestartDialog(INIT_TIMED_OUT);
}

// A catalog that came from the server is checked against the ".hash" beside it there; a check
// that cannot fetch it stops the update with the network message. The launcher reads the
// catalog of the selected hash from its own folder (and the settings file of that hash must
// name it there), so the test keeps the catalog remote by wrapping the launcher's location
// hook once it is installed.
TEST_F(LauncherFlowTest, FailedCatalogCheckStopsTheUpdateWithTheNetworkMessage) {
  flow_->ServeSampleContent();
  const std::string hash = FlowHarness::SampleCatalogHash();
  auto& server = flow_->server();
  const std::string remoteCatalog =
      server.Url(FlowHarness::CatalogPath(ec::ContentSettings::CatalogFileName(hash)));
  const std::string hashPath = FlowHarness::CatalogPath(hash + ".hash");
  server.SetReply(hashPath, Reply::Of("gone").Status(404));
  flow_->Start();
  bool wrapped = false;
  flow_->RunUntil(
      [&] {
        const ec::ContentSystem::LocationRemapHook& hook =
            ec::ContentSystem::GetLocationRemapHook();
        if (!hook) return false;
        ec::ContentSystem::LocationRemapHook inner = hook;
        ec::ContentSystem::SetLocationRemapHook(
            [inner, remoteCatalog](const ec::ContentLocation& location) {
              if (location.PrimaryKey() == ec::ContentSystem::MAIN_CATALOG_KEY &&
                  location.Data() == nullptr) {
                return remoteCatalog;
              }
              return inner(location);
            });
        wrapped = true;
        return true;
      },
      600);
  ASSERT_TRUE(wrapped);

  const std::string failed = "网络状况不佳，热更失败，请重启客户端。(0)";
  ASSERT_TRUE(flow_->RunUntilTip(failed)) << FlowHarness::ReadScreen().tipText;
  EXPECT_TRUE(flow_->Logged("UpdateError,pleas check network"));
  EXPECT_TRUE(flow_->LoggedContaining("CheckIfNeededUpdate use"));
  EXPECT_EQ(server.RequestCount(hashPath), 1);
  // Nothing goes on behind the dialog: no size query, no download, no game.
  flow_->RunUntil([] { return false; }, 30);
  EXPECT_FALSE(flow_->LoggedContaining("sizeHandlet"));
  EXPECT_FALSE(flow_->Logged("需要检查资源更新"));
  EXPECT_FALSE(Prefs::HasKey("addressableUpdateKey"));
  EXPECT_EQ(FlowHarness::ReadScreen().tipText, failed);
  ExpectRestartDialog(failed);
}

TEST_F(LauncherFlowTest, DamagedCatalogFailsTheInitialisationAndRemovesTheCatalogFiles) {
  flow_->ServeSampleContent();
  const std::string hash = FlowHarness::SampleCatalogHash();
  const std::string catalogFile = ec::ContentSettings::CatalogFileName(hash);
  std::string damaged = ReadFile(FlowHarness::SampleUpdateDir() / "catalog" / catalogFile);
  damaged.back() = static_cast<char>(damaged.back() ^ 0x01);
  flow_->server().SetReply(FlowHarness::CatalogPath(catalogFile), Reply::Of(damaged));
  flow_->Start();

  ASSERT_TRUE(flow_->RunUntilTip("初始化异常，请重试。(0)"));
  // The content system's "catalog_" error line came first, then its failure callback.
  EXPECT_TRUE(FlowHarness::HasAnalytics("初始化异常，请重试。(1)"));
  // The catalog files of the hash are gone, so the next start fetches them again.
  EXPECT_FALSE(fs::exists(CatalogDir() / catalogFile));
  EXPECT_FALSE(fs::exists(CatalogDir() / ("settings_" + hash + ".json")));
  // The resource update stopped there: no catalog check, no size query, no game.
  flow_->RunUntil([] { return false; }, 30);
  EXPECT_FALSE(flow_->LoggedContaining("CheckIfNeededUpdate use"));
  EXPECT_FALSE(flow_->LoggedContaining("sizeHandlet"));
  ExpectRestartDialog("初始化异常，请重试。(0)", 110);
}

TEST_F(LauncherFlowTest, ServerFailingOneBundleStopsWithTheDownloadErrorAndKeepsTheMarker) {
  flow_->ServeSampleContent();
  const fs::path bundles = FlowHarness::SampleUpdateDir() / "bundles";
  const std::string extras = FlowHarness::SampleBundleFile("extras");
  flow_->server().SetReply(FlowHarness::BundlePath(extras), Reply::Of("gone").Status(500));
  StartOptions options;
  options.textPrefs["groub_lables"] = "extra";  // the group label brings the second bundle in
  flow_->Start(options);

  ASSERT_TRUE(flow_->RunUntilTip(FAILED_DOWNLOAD));
  EXPECT_TRUE(flow_->LoggedContaining("content download failed: "));
  // The marker stays, so the next start discards the cached catalog; the failed bundle never
  // entered the cache.
  EXPECT_EQ(Prefs::GetInt("addressableUpdateKey"), 1);
  const std::vector<std::string> cached = flow_->CachedBundles();
  EXPECT_EQ(std::count(cached.begin(), cached.end(), CacheName(bundles / extras)), 0);
  ExpectRestartDialog(FAILED_DOWNLOAD);
}

// The packed bundle of the code files no longer matches its digest: the first code file fails
// to load, the loading stops there and says so.
TEST_F(LauncherFlowTest, CodeFileThatFailsToLoadStopsTheLoadingWithTheRestartDialog) {
  flow_->ServeSampleContent();
  StartOptions options;
  options.editPackage = [](const fs::path& package) {
    int damaged = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(package / "assets" / "bundles")) {
      if (entry.path().filename().string().rfind("core_", 0) != 0) continue;
      std::string bytes = ReadFile(entry.path());
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
      WriteFile(entry.path(), bytes);
      ++damaged;
    }
    ASSERT_EQ(damaged, 1);
  };
  flow_->Start(options);

  const std::string failed = "切换场景失败，请重启尝试。(1)";
  ASSERT_TRUE(flow_->RunUntilTip(failed)) << FlowHarness::ReadScreen().tipText;
  flow_->RunUntil([] { return false; }, 30);
  const std::vector<std::string> lines = flow_->LogLines();
  EXPECT_EQ(Count(lines, "加载" + GameBuildConfig::UpdateAssemblyNames[0] + "失败！"), 1);
  EXPECT_EQ(CountContaining(lines, "GetAssetDataAsync finished: "), 1);
  EXPECT_EQ(CountContaining(lines, "LoadUpdateDll:"), 0);
  EXPECT_FALSE(FlowHarness::HasAnalytics("update_complete"));
  EXPECT_EQ(FlowHarness::ReadScreen().tipText, failed);
  ExpectRestartDialog(failed);
}

TEST_F(LauncherFlowTest, DirectStartWithABrokenPackedCatalogShowsTheRestartDialog) {
  flow_->ServeSampleContent();
  StartOptions options;
  options.buildConfig =
      R"({"AppVersion": "1.0.0", "BaseResVersion": "1.0.0", "ResVersion": "1.0.0",
          "IsUpdate": false, "ServerID": 0, "IsRelLog": true, "IsRel": false,
          "auditCode": "", "auditVer": ""})";
  options.editPackage = [](const fs::path& package) {
    const fs::path catalog = package / "assets" / "catalog" /
                             ec::ContentSettings::CatalogFileName(FlowHarness::SampleCatalogHash());
    std::string bytes = ReadFile(catalog);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    WriteFile(catalog, bytes);
  };
  flow_->Start(options);

  ASSERT_TRUE(flow_->RunUntilTip(DIRECT_START_FAILED));
  // The content system named the catalog in its error line; outside the resource update the
  // launcher does not react to it.
  EXPECT_TRUE(flow_->LoggedContaining("catalog_"));
  EXPECT_FALSE(flow_->LoggedContaining("初始化异常，请重试。(1)"));
  EXPECT_EQ(flow_->server().RequestCount("/version"), 0);
  EXPECT_FALSE(fs::exists(CatalogDir()));
  ExpectRestartDialog(DIRECT_START_FAILED);
}

}  // namespace
}  // namespace velmor::host::flowtest

// Entering the game on the sample package: the direct start from its packed content runs the
// real content system, code runtime and scene loads through every scene-switch state.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/Time.h"
#include "engine/scene/SceneObject.h"
#include "host/launcher/tests/SampleLauncher.h"

namespace velmor::host {
namespace {

using engine::SceneObject;
using testing::CountReports;
using testing::SampleLauncher;
using testing::SampleOptions;

const char* UPDATE_COMPLETE = R"("reportType":"update_complete")";

// Index of the first log line starting with `prefix`, or -1.
int IndexOfPrefix(const testing::LogCapture& log, const std::string& prefix) {
  std::vector<std::string> lines = log.Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}
int CountPrefix(const testing::LogCapture& log, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : log.Lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}
bool HasLineWith(const testing::LogCapture& log, const std::string& prefix,
                 const std::string& suffix) {
  for (const std::string& line : log.Lines()) {
    if (line.rfind(prefix, 0) == 0 && line.size() >= suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

struct ShowTimeCase {
  const char* name;
  bool withSplash;
  float showTime;
};
void PrintTo(const ShowTimeCase& c, std::ostream* os) { *os << c.name; }

class PreloadTest : public ::testing::TestWithParam<ShowTimeCase> {};

// Content current early: the game scene preloads without activation and activates at the frame
// the show time is reached; entering runs twice, so "update_complete" is reported twice. The
// launcher's own objects are gone before the game scene shows; "Canvas" and "Camera" remain.
TEST_P(PreloadTest, ActivatesOnceTheShowTimeHasPassed) {
  SampleLauncher l(SampleOptions().Splash(GetParam().withSplash));
  l.Start();

  double activatedAt = -1;
  bool mgrGoneAtActivation = false;
  ASSERT_TRUE(l.RunUntil([&] {
    if (SceneObject::Find("GameRoot")) {
      activatedAt = engine::Time::time();
      mgrGoneAtActivation = !SceneObject::Find("Mgr");
      return true;
    }
    return false;
  }));
  EXPECT_FLOAT_EQ(l.launcher->SHOW_TIME, GetParam().showTime);
  EXPECT_GE(activatedAt, GetParam().showTime);
  EXPECT_LT(activatedAt, GetParam().showTime + 0.5);
  EXPECT_TRUE(mgrGoneAtActivation);

  EXPECT_TRUE(HasLineWith(l.log, "1LoadSceneAsync", " sceneStauts=1"));
  // The preload completed (state 1) before the show time ended, then was activated.
  int loaded = IndexOfPrefix(l.log, "2LoadSceneAsync");
  int activating = IndexOfPrefix(l.log, "3LoadSceneAsync");
  ASSERT_GE(loaded, 0);
  EXPECT_TRUE(HasLineWith(l.log, "2LoadSceneAsync", " sceneStauts=1"));
  EXPECT_GT(activating, loaded);
  EXPECT_EQ(IndexOfPrefix(l.log, "4LoadSceneAsync finsh"), activating + 1);
  EXPECT_EQ(CountReports(UPDATE_COMPLETE), 2);

  l.RunUntil(SampleLauncher::GameStarted, 30);
  EXPECT_TRUE(SampleLauncher::GameStarted());
  for (const char* gone : {"Mgr", "EventSystem", "Directional Light"}) {
    EXPECT_FALSE(SceneObject::Find(gone)) << gone;
  }
  for (const char* kept : {"Canvas", "Camera"}) EXPECT_TRUE(SceneObject::Find(kept)) << kept;
  // The launcher screen's images were freed.
  ASSERT_NE(l.view->m_updatebgtex, nullptr);
  EXPECT_TRUE(l.view->m_updatebgtex->IsDestroyed());
}

INSTANTIATE_TEST_SUITE_P(Splash, PreloadTest,
                         ::testing::Values(ShowTimeCase{"WithSplash", true, 5.6f},
                                           ShowTimeCase{"WithoutSplash", false, 3.6f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Content current after the show time: one entry, loaded with activation (state 3).
TEST(EnterGameTest, AfterTheShowTimeLoadsWithActivation) {
  SampleLauncher l(SampleOptions().Splash(false).ShowTime(0.0f));
  l.Start();
  ASSERT_TRUE(l.RunUntil(SampleLauncher::GameStarted));
  EXPECT_TRUE(HasLineWith(l.log, "1LoadSceneAsync", " sceneStauts=3"));
  EXPECT_TRUE(HasLineWith(l.log, "2LoadSceneAsync", " sceneStauts=3"));
  EXPECT_EQ(IndexOfPrefix(l.log, "3LoadSceneAsync"), -1);
  EXPECT_EQ(CountReports(UPDATE_COMPLETE), 1);
  EXPECT_FALSE(SceneObject::Find("Mgr"));
  EXPECT_TRUE(SceneObject::Find("Canvas"));
  EXPECT_TRUE(SceneObject::Find("Camera"));
}

// The show time passes while the preload still runs (state 2): the scene activates as soon as
// its load completes.
TEST(EnterGameTest, ShowTimePassingDuringThePreloadActivatesOnLoad) {
  SampleLauncher l(SampleOptions().Splash(false).ShowTime(1000.0f));
  l.Start();
  AddressableUpdaterTestPeer peer = l.Peer();
  ASSERT_TRUE(l.RunUntil([&] { return peer.sceneStauts() == 1; }));
  ASSERT_FALSE(peer.ugui().IsValid()) << "the preload completed in the frame that started it";

  // What the per-frame update does when the show time is reached.
  peer.showTime() = l.launcher->SHOW_TIME;
  engine::Task<void> enter = l.launcher->EnterGame();
  EXPECT_EQ(peer.sceneStauts(), 2);

  ASSERT_TRUE(l.RunUntil(SampleLauncher::GameStarted));
  EXPECT_TRUE(HasLineWith(l.log, "2LoadSceneAsync", " sceneStauts=2"));
  EXPECT_GT(IndexOfPrefix(l.log, "3LoadSceneAsync"), IndexOfPrefix(l.log, "2LoadSceneAsync"));
  EXPECT_EQ(CountReports(UPDATE_COMPLETE), 2);
}

struct HandlerCase {
  const char* name;
  bool mustUpdate;
};
void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

class DownloadHandlerTest : public ::testing::TestWithParam<HandlerCase> {};

// After a download the download's handle is released and its location list emptied once the
// game scene has loaded; without one they are left alone.
TEST_P(DownloadHandlerTest, IsClearedOnlyAfterADownload) {
  SampleLauncher l(SampleOptions().Splash(false).ShowTime(0.0f));
  l.Start();
  AddressableUpdaterTestPeer peer = l.Peer();
  ASSERT_TRUE(l.RunUntil([&] { return peer.sceneStauts() == 3; }));
  engine::content::OperationHandle download =
      engine::content::ContentSystem::StartBundleDownload(std::vector<std::string>{"default"});
  l.launcher->mustUpdate = GetParam().mustUpdate;
  peer.downloadHandler() = download;
  peer.downLoadLocations().emplace_back();

  ASSERT_TRUE(l.RunUntil(SampleLauncher::GameStarted));
  if (GetParam().mustUpdate) {
    EXPECT_FALSE(download.IsValid());
    EXPECT_TRUE(peer.downLoadLocations().empty());
  } else {
    EXPECT_TRUE(download.IsValid());
    EXPECT_EQ(peer.downLoadLocations().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadHandlerTest,
                         ::testing::Values(HandlerCase{"AfterDownload", true},
                                           HandlerCase{"WithoutDownload", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  float showTime;  // 1000: the preload path (launcher alive); 0: after the clean-up
  bool mgrSurvives;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SceneFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A game scene that fails to load shows its message with the restart button; after the
// clean-up has destroyed "Mgr" the message still shows in the dialog under "Canvas".
TEST_P(SceneFailureTest, ShowsTheRestartMessage) {
  SampleLauncher l(SampleOptions().Splash(false).ShowTime(GetParam().showTime));
  l.Start();
  l.Peer().addressGameScene() = "NoSuchScene";
  ASSERT_TRUE(
      l.RunUntil([&] { return l.log.Has("Failed to load scene at address: NoSuchScene"); }));
  l.RunUntil([] { return false; }, 2);

  EXPECT_EQ(static_cast<bool>(SceneObject::Find("Mgr")), GetParam().mgrSurvives);
  EXPECT_TRUE(SceneObject::Find("Canvas"));
  EXPECT_TRUE(l.TipShown());
  EXPECT_EQ(l.TipText(), "切换场景失败，请重启尝试。");
  EXPECT_EQ(l.TipButtonLabel(), "重启");
  EXPECT_FALSE(SampleLauncher::GameStarted());
  EXPECT_EQ(testing::CountReports(R"("event_name":"热更错误->100")"), 1);

  EXPECT_TRUE(l.ClickTipButton());
  EXPECT_TRUE(engine::Application::quitRequested());
}

INSTANTIATE_TEST_SUITE_P(Paths, SceneFailureTest,
                         ::testing::Values(FailureCase{"Preload", 1000.0f, true},
                                           FailureCase{"AfterCleanUp", 0.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CodeDownloadCase {
  const char* name;
  std::vector<std::string> served;
  bool gameStarts;
};
void PrintTo(const CodeDownloadCase& c, std::ostream* os) { *os << c.name; }

class TestCodeDownloadTest : public ::testing::TestWithParam<CodeDownloadCase> {};

// The development build's test code download: the first entry stops after starting it, and
// its completion enters again. Code that then fails to load ends in a message, not a screen
// that stands still.
TEST_P(TestCodeDownloadTest, EntersAgainWhenTheDownloadCompletes) {
  SampleLauncher l(
      SampleOptions().Splash(false).ShowTime(0.0f).TestCodeDownload(GetParam().served));
  l.Start();
  ASSERT_TRUE(l.RunUntil([&] { return SampleLauncher::GameStarted() || l.TipShown(); }));
  l.RunUntil([] { return false; }, 3);

  EXPECT_EQ(SampleLauncher::GameStarted(), GetParam().gameStarts);
  EXPECT_EQ(CountPrefix(l.log, "EnterGame---"), 2)
      << "two entries, the first one stopping at the download";
  EXPECT_EQ(CountReports(UPDATE_COMPLETE), GetParam().gameStarts ? 1 : 0);
  if (!GetParam().gameStarts) {
    EXPECT_EQ(l.TipText(), "切换场景失败，请重启尝试。(1)");
    EXPECT_EQ(l.TipButtonLabel(), "重启");
    EXPECT_TRUE(SceneObject::Find("Mgr"));
  }
}

INSTANTIATE_TEST_SUITE_P(Served, TestCodeDownloadTest,
                         ::testing::Values(CodeDownloadCase{"AllFiles",
                                                            {"dll_update/TEngine.Runtime.dll.bytes",
                                                             "dll_update/TEngineX.dll.bytes",
                                                             "dll_update/Script.dll.bytes"},
                                                            true},
                                           CodeDownloadCase{"OneFileMissing",
                                                            {"dll_update/TEngine.Runtime.dll.bytes",
                                                             "dll_update/Script.dll.bytes"},
                                                            false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmor::host

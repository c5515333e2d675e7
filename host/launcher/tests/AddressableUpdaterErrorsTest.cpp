// The error path on the sample launcher: the dialog's button per error type, the analytics
// texts, the catalog files a type-110 error removes, the log reaction, and the quit.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/Application.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "host/content/AddressableMgr.h"
#include "host/content/VlBuild.h"
#include "host/launcher/tests/SampleLauncher.h"

namespace velmor::host {
namespace {

using engine::Log;
using testing::CountReports;
using testing::RecordingSdk;
using testing::SampleLauncher;
using testing::SampleOptions;
namespace fs = std::filesystem;

// The launcher idles on its screen: the direct start preloads the game scene and waits for a
// show time that never comes.
class IdleLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    l_.Start();
    AddressableUpdaterTestPeer peer = l_.Peer();
    ASSERT_TRUE(l_.RunUntil([&] { return peer.sceneStauts() == 1 && peer.ugui().IsValid(); }));
    RecordingSdk::reports.clear();
  }

  SampleLauncher l_{SampleOptions().Splash(false).ShowTime(1000.0f)};
};

enum class Action { None, Quit, CheckVersion, Download };

struct ErrorCase {
  const char* name;
  std::optional<std::int32_t> earlierType;
  std::int32_t type;
  const char* label;  // after the call
  Action action;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorTypeTest : public IdleLauncher, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTypeTest, SetsTheButtonOfItsType) {
  const ErrorCase& c = GetParam();
  AddressableUpdaterTestPeer peer = l_.Peer();
  if (c.earlierType) l_.launcher->UpdateError("earlier", *c.earlierType);
  peer.checkingUpdate() = true;
  peer.checkUpdateTime() = 7;
  RecordingSdk::reports.clear();

  l_.launcher->UpdateError("m\"x", c.type);

  EXPECT_TRUE(l_.TipShown());
  EXPECT_EQ(l_.TipText(), "m\"x");
  EXPECT_EQ(l_.TipButtonLabel(), c.label);
  // Two analytics texts per call.
  const std::string header =
      R"({"reportType":"%","level":1,"regTime":1,"serverId":"2","roleId":"0","nickName":"0")";
  auto withType = [&](const std::string& type) {
    std::string h = header;
    return h.replace(h.find('%'), 1, type);
  };
  ASSERT_EQ(RecordingSdk::reports.size(), 2u);
  EXPECT_EQ(RecordingSdk::reports[0], withType("update_error") + "}");
  EXPECT_EQ(RecordingSdk::reports[1],
            withType("custom") +
                R"(,"ext":{"event_name":"log_event","event_properties":{"event_name":"热更错误->)" +
                std::to_string(c.type) + R"(","log":"m\"x","level":1}}})");
  // Only type 1 clears the initialisation watch.
  EXPECT_EQ(peer.checkingUpdate(), c.type != 1);
  EXPECT_FLOAT_EQ(peer.checkUpdateTime(), c.type == 1 ? 0.0f : 7.0f);

  // What the button does, seen at once.
  l_.ClickTipButton();
  EXPECT_EQ(engine::Application::quitRequested(), c.action == Action::Quit);
  EXPECT_EQ(engine::Prefs::GetInt("addressableUpdateKey", 0), c.action == Action::Download);
  EXPECT_EQ(l_.TipShown(), c.action != Action::CheckVersion && c.action != Action::Download);
  if (c.action == Action::CheckVersion) {
    EXPECT_TRUE(l_.RunUntil([&] { return l_.server.RequestCount("/login/version") > 0; }, 300));
  } else {
    l_.RunUntil([] { return false; }, 3);
    EXPECT_EQ(l_.server.RequestCount("/login/version"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, ErrorTypeTest,
    ::testing::Values(ErrorCase{"Confirm", std::nullopt, 0, "确定", Action::None},
                      ErrorCase{"ConfirmKeepsEarlierQuit", 100, 0, "确定", Action::Quit},
                      ErrorCase{"Retry", std::nullopt, 1, "确定", Action::CheckVersion},
                      ErrorCase{"DownloadKeepsLabel", 100, 2, "重启", Action::Download},
                      ErrorCase{"Restart", std::nullopt, 100, "重启", Action::Quit},
                      ErrorCase{"RestartAfterCatalogError", std::nullopt, 110, "重启",
                                Action::Quit},
                      ErrorCase{"OtherTypeChangesNothing", 100, 7, "重启", Action::Quit}),
    [](const auto& info) { return std::string(info.param.name); });

struct CatalogFilesCase {
  const char* name;
  bool hashSelected;
};
void PrintTo(const CatalogFilesCase& c, std::ostream* os) { *os << c.name; }

class CatalogRemovalTest : public IdleLauncher,
                           public ::testing::WithParamInterface<CatalogFilesCase> {};

// A type-110 error removes the catalog files of the selected hash and the content system's
// cached copies of that catalog; with no hash selected it removes nothing.
TEST_P(CatalogRemovalTest, RemovesTheSelectedCatalogsFiles) {
  const std::string hash = "0123abcd";
  const std::vector<std::string> files = {
      VlBuild::getCatalogPath() + "settings_" + hash + ".json",
      VlBuild::getCatalogPath() + hash + ".bundle",
      VlBuild::getAACatalogPath() + hash + ".json",
      VlBuild::getAACatalogPath() + hash + ".hash",
  };
  const std::string other = VlBuild::getCatalogPath() + "other.bundle";
  for (const std::string& file : files) testing::WriteFile(file, "x");
  testing::WriteFile(other, "x");
  if (GetParam().hashSelected) AddressableMgr::Instance().SetCatLogHash(hash);

  l_.launcher->UpdateError("初始化异常，请重试。(0)", 110);

  for (const std::string& file : files) {
    EXPECT_EQ(fs::exists(file), !GetParam().hashSelected) << file;
  }
  EXPECT_TRUE(fs::exists(other));
}

INSTANTIATE_TEST_SUITE_P(Hash, CatalogRemovalTest,
                         ::testing::Values(CatalogFilesCase{"Selected", true},
                                           CatalogFilesCase{"NoneSelected", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LogCase {
  const char* name;
  engine::LogType type;
  const char* text;
  bool checking;
  bool reacts;
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class CaptureLogTest : public IdleLauncher, public ::testing::WithParamInterface<LogCase> {};

// Reacts, at once, to an error about a catalog ("catalog_" after the first character) while the
// content system initialises; ignores everything else. A second line in the same
// initialisation raises nothing more.
TEST_P(CaptureLogTest, ReactsOnlyToCatalogErrorsDuringTheInitialisation) {
  const LogCase& c = GetParam();
  AddressableUpdaterTestPeer peer = l_.Peer();
  peer.checkingUpdate() = c.checking;
  Log::Write(c.type, c.text);
  Log::Write(c.type, c.text);

  EXPECT_EQ(CountReports(R"("reportType":"update_error")"), c.reacts ? 1 : 0);
  EXPECT_EQ(CountReports(R"("event_name":"热更错误->110")"), c.reacts ? 1 : 0);
  if (c.reacts) {
    EXPECT_FALSE(peer.checkingUpdate());
    EXPECT_EQ(l_.TipText(), "初始化异常，请重试。(1)");
    EXPECT_EQ(l_.TipButtonLabel(), "重启");
  } else {
    EXPECT_EQ(peer.checkingUpdate(), c.checking);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CaptureLogTest,
    ::testing::Values(
        LogCase{"CatalogError", engine::LogType::Error,
                "Failed to load content catalog_abc.bundle: digest mismatch", true, true},
        LogCase{"SecondCharacter", engine::LogType::Error, "xcatalog_", true, true},
        LogCase{"OutsideTheInitialisation", engine::LogType::Error,
                "Failed to load content catalog_abc.bundle", false, false},
        LogCase{"Warning", engine::LogType::Warning, "Failed to load content catalog_abc.bundle",
                true, false},
        LogCase{"Exception", engine::LogType::Exception, "bad catalog_abc.bundle", true, false},
        LogCase{"AtTheStart", engine::LogType::Error, "catalog_abc failed, see catalog_abc", true,
                false},
        LogCase{"NoCatalog", engine::LogType::Error, "Failed to load content bundle", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// From another thread the reaction is posted to the main loop and applies to the
// initialisation that was running when the line was written.
TEST_F(IdleLauncher, CatalogErrorFromAnotherThreadReactsOnTheMainLoop) {
  AddressableUpdaterTestPeer peer = l_.Peer();
  peer.checkingUpdate() = true;
  std::thread([] { Log::Error("Failed to load content catalog_abc.bundle"); }).join();
  EXPECT_TRUE(peer.checkingUpdate());
  EXPECT_EQ(CountReports(R"("reportType":"update_error")"), 0);

  l_.RunUntil([] { return false; }, 1);
  EXPECT_FALSE(peer.checkingUpdate());
  EXPECT_EQ(l_.TipText(), "初始化异常，请重试。(1)");
  EXPECT_EQ(CountReports(R"("reportType":"update_error")"), 1);
}

TEST_F(IdleLauncher, PostedCatalogErrorOfAnEarlierInitialisationIsDropped) {
  AddressableUpdaterTestPeer peer = l_.Peer();
  peer.checkingUpdate() = true;
  std::thread([] { Log::Error("Failed to load content catalog_abc.bundle"); }).join();
  // A new initialisation starts before the main loop sees the line.
  ++peer.initialisationCount();
  l_.RunUntil([] { return false; }, 2);
  EXPECT_TRUE(peer.checkingUpdate());
  EXPECT_EQ(CountReports(R"("reportType":"update_error")"), 0);
}

// The direct start whose packed catalog is broken shows a message instead of standing still
// (and the content system's "catalog_" error outside the resource update raises nothing more).
TEST(DirectStartTest, BrokenPackedCatalogShowsTheInitialisationError) {
  SampleLauncher l(SampleOptions().Splash(false).BrokenPackedCatalog());
  l.Start();
  ASSERT_TRUE(l.RunUntil([&] { return l.TipShown(); }));
  l.RunUntil([] { return false; }, 5);
  EXPECT_EQ(l.TipText(), "初始化异常，请重试。(2)");
  EXPECT_EQ(l.TipButtonLabel(), "重启");
  EXPECT_EQ(CountReports(R"("reportType":"update_error")"), 1);
  EXPECT_FALSE(SampleLauncher::GameStarted());
  EXPECT_TRUE(l.ClickTipButton());
  EXPECT_TRUE(engine::Application::quitRequested());
}

// A size query that fails must not read as "nothing to download": the restart message, and
// neither the game nor a download.
TEST(DownloadStepTest, FailedSizeQueryShowsTheRestartMessage) {
  SampleOptions options = SampleOptions().Splash(false);
  options.isUpdate = true;  // the version check finds no service: nothing gets initialised
  SampleLauncher l(options);
  l.Start();
  ASSERT_TRUE(l.RunUntil([&] { return l.TipShown(); }));
  ASSERT_FALSE(engine::content::ContentSystem::IsInitialized());
  RecordingSdk::reports.clear();

  l.Peer().download();
  EXPECT_EQ(l.TipText(), "网络状况不佳，热更失败，请重启客户端。(3)");
  EXPECT_EQ(l.TipButtonLabel(), "重启");
  EXPECT_EQ(CountReports("热更错误->100"), 1);
  l.RunUntil([] { return false; }, 10);
  EXPECT_FALSE(l.log.Has("没有资源需要更新"));
  EXPECT_FALSE(l.Peer().downloadHandler().IsValid());
  EXPECT_FALSE(engine::Prefs::HasKey("addressableUpdateKey"));
  EXPECT_FALSE(SampleLauncher::GameStarted());
}

}  // namespace
}  // namespace velmor::host

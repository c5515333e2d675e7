#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/code/CodeRuntime.h"
#include "engine/code/GameEntry.h"
#include "engine/content/runtime/ContentSystem.h"
#include "host/config/GameBuildConfig.h"
#include "host/content/AddressableMgr.h"
#include "host/content/tests/ContentTestPackage.h"

namespace velmor::host {
namespace {

using engine::FrameLoop;
using engine::LogType;
using engine::Task;
using engine::code::CodeRuntime;
using engine::code::GameEntry;
using engine::content::ContentSystem;
using engine::content::OperationStatus;
using engine::httptest::TestServer;
using testing::BuildRecord;
using testing::ContentFixture;
using testing::LogCapture;
using testing::PackageForm;
using testing::RunToEnd;

constexpr const char* TEST_MODE = "20709082";

bool RunLoad(Task<bool>& task) { return RunToEnd(task, 600) && task.Result(); }

// The "LoadUpdateDll:" lines, in order.
std::vector<std::string> LoadedLines(const LogCapture& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.Lines()) {
    if (line.rfind("LoadUpdateDll:", 0) == 0) out.push_back(line.substr(14));
  }
  return out;
}

class FromContentTest : public ::testing::TestWithParam<PackageForm> {};

// The sample's code files come out of the packed, verified bundle in list order and load once;
// the game scene from the same content then starts the game code.
TEST_P(FromContentTest, LoadsTheCodeFilesInOrderOnceAndEntersTheGame) {
  ContentFixture fixture(GetParam());
  fixture.AddLauncher();
  bool initialised = false;
  AddressableMgr::Instance().InitAA([&initialised](bool ok) { initialised = ok; });
  ASSERT_TRUE(FrameLoop::Main().RunUntil([&] { return initialised; }, 600));

  GameBuildConfig& config = GameBuildConfig::Instance();
  LogCapture log;
  Task<bool> first = config.LoadAssemblies();
  ASSERT_TRUE(RunLoad(first));
  EXPECT_EQ(CodeRuntime::Instance().LoadedFiles(), GameBuildConfig::UpdateAssemblyNames);
  EXPECT_EQ(LoadedLines(log), GameBuildConfig::UpdateAssemblyNames);
  EXPECT_EQ(log.IndexOf("LoadMetadataForAOTAssembly"), -1);
  EXPECT_TRUE(config._bInitAot);

  Task<bool> again = config.LoadAssemblies();
  EXPECT_TRUE(again.IsDone()) << "a second call loads nothing and returns at once";
  EXPECT_TRUE(RunLoad(again));
  EXPECT_EQ(LoadedLines(log).size(), 3u);

  // The sample names its entry Script.Main; the game scene calls GameMain.
  CodeRuntime::Instance().LoadAssembly("main", std::string_view("GameMain = Script.Main"));
  GameEntry::Register();
  auto scene = ContentSystem::StartSceneLoad("GameScene");
  ASSERT_TRUE(FrameLoop::Main().RunUntil([&] { return scene.IsDone(); }, 600));
  ASSERT_EQ(scene.Status(), OperationStatus::Succeeded) << scene.OperationException();
  FrameLoop::Main().RunFrames(2);
  EXPECT_EQ(GameEntry::StartedCount(), 1);
  EXPECT_EQ(GameEntry::LastResult(), "Hello from Velmor sample, content version 1.0.0");
}

INSTANTIATE_TEST_SUITE_P(Forms, FromContentTest,
                         ::testing::Values(PackageForm::Folder, PackageForm::Zip),
                         [](const auto& info) { return testing::PackageFormName(info.param); });

// The blocking form, without the frame loop: the bytes of the packed file, or nothing and the
// error line for an address the content does not have.
TEST(FromContentTest, GetAssetDataBlocksUntilTheLoadEnds) {
  ContentFixture fixture;
  AddressableMgr::Instance();
  ASSERT_EQ(ContentSystem::StartInitialize().WaitForCompletion(), OperationStatus::Succeeded);
  LogCapture log;
  const auto script = GameBuildConfig::GetAssetData("dll_update/Script.dll.bytes");
  ASSERT_TRUE(script);
  EXPECT_EQ(std::string(script->begin(), script->end()),
            testing::ReadFile(std::string(VELMOR_SOURCE_DIR) +
                              "/apps/sample/content/src/dll_update/Script.dll.bytes"));
  EXPECT_FALSE(GameBuildConfig::GetAssetData("dll_update/Missing.dll.bytes"));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "加载dll_update/Missing.dll.bytes失败！"));
}

// A development build with the test mode fetches the three code files (and, with host code
// version 13, nothing else) from the development server, re-enters the game through the
// launcher, and then loads from memory.
TEST(TestDownloadTest, FetchesOnlyTheCodeFilesAndLoadsThemFromMemory) {
  ContentFixture fixture(PackageForm::Folder, BuildRecord{TEST_MODE, false});
  for (const std::string& entry : GameBuildConfig::UpdateAssemblyNames) {
    fixture.server.SetReply("/dev/" + entry, TestServer::Reply::Of("Fetched = true"));
  }
  fixture.AddLauncher();
  GameBuildConfig& config = GameBuildConfig::Instance();
  LogCapture log;

  Task<bool> first = config.LoadAssemblies();
  ASSERT_TRUE(RunToEnd(first));
  EXPECT_FALSE(first.Result()) << "the first call leaves entering to the download's callback";
  EXPECT_GE(log.IndexOf("EnterGame---0old sceneStauts=0"), 0) << "the launcher was not re-entered";
  ASSERT_EQ(GameBuildConfig::s_assetDatas.size(), 3u);
  for (const std::string& entry : GameBuildConfig::UpdateAssemblyNames) {
    const std::string path = "/dev/" + entry;
    EXPECT_EQ(fixture.server.RequestCount(path), 1) << path;
    EXPECT_EQ(fixture.server.LastHeader(path, "Cache-Control"), "no-cache") << path;
    const std::string url = fixture.server.Url(path);
    EXPECT_TRUE(log.Has("start download asset:" + url));
    EXPECT_TRUE(log.HasContaining(LogType::Warning, url)) << "no warning names " << url;
    EXPECT_TRUE(log.Has("dll:" + entry +
                        "  size:" + std::to_string(GameBuildConfig::s_assetDatas[entry].size())));
  }
  for (const std::string& entry : GameBuildConfig::AOTMetaAssemblyNames) {
    EXPECT_EQ(fixture.server.RequestCount("/dev/" + entry), 0) << entry;
  }

  // What EnterGame's own call does once the download is in.
  Task<bool> second = config.LoadAssemblies();
  ASSERT_TRUE(RunLoad(second));
  EXPECT_EQ(CodeRuntime::Instance().LoadedFiles(), GameBuildConfig::UpdateAssemblyNames);
  EXPECT_FALSE(ContentSystem::IsInitialized()) << "the test mode never needs the content";
}

// A file that fails is logged and left out; the rest still arrive and the callback still runs,
// but loading then stops at the missing file.
TEST(TestDownloadTest, AFailedFileIsLeftOutAndStopsTheLoading) {
  ContentFixture fixture(PackageForm::Folder, BuildRecord{TEST_MODE, false});
  for (const std::string& entry : GameBuildConfig::UpdateAssemblyNames) {
    fixture.server.SetReply("/dev/" + entry, TestServer::Reply::Of("local x = 1"));
  }
  fixture.server.SetReply("/dev/dll_update/TEngineX.dll.bytes",
                          TestServer::Reply::Of("gone").Status(404));
  GameBuildConfig& config = GameBuildConfig::Instance();
  LogCapture log;
  bool called = false;
  Task<void> download = config.DownLoadAssets([&called] { called = true; });
  ASSERT_TRUE(RunToEnd(download));
  EXPECT_TRUE(called);
  EXPECT_EQ(GameBuildConfig::s_assetDatas.size(), 2u);
  EXPECT_EQ(GameBuildConfig::s_assetDatas.count("dll_update/TEngineX.dll.bytes"), 0u);

  Task<bool> load = config.LoadAssemblies();
  ASSERT_TRUE(RunToEnd(load));
  EXPECT_THROW(load.Result(), BuildConfigError);
  EXPECT_FALSE(config._bInitAot);
}

// A release build never runs code from the development server: it says so and loads the
// verified code from the content system.
TEST(TestDownloadTest, RefusedInAReleaseBuild) {
  ContentFixture fixture(PackageForm::Folder, BuildRecord{TEST_MODE, true});
  for (const std::string& entry : GameBuildConfig::UpdateAssemblyNames) {
    fixture.server.SetReply("/dev/" + entry, TestServer::Reply::Of("error('unverified code')"));
  }
  fixture.AddLauncher();
  bool initialised = false;
  AddressableMgr::Instance().InitAA([&initialised](bool ok) { initialised = ok; });
  ASSERT_TRUE(FrameLoop::Main().RunUntil([&] { return initialised; }, 600));

  LogCapture log;
  Task<bool> load = GameBuildConfig::Instance().LoadAssemblies();
  ASSERT_TRUE(RunLoad(load));
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "Test code download refused"));
  EXPECT_TRUE(GameBuildConfig::s_assetDatas.empty());
  for (const std::string& entry : GameBuildConfig::UpdateAssemblyNames) {
    EXPECT_EQ(fixture.server.RequestCount("/dev/" + entry), 0) << entry;
  }
  EXPECT_EQ(LoadedLines(log), GameBuildConfig::UpdateAssemblyNames);
}

}  // namespace
}  // namespace velmor::host

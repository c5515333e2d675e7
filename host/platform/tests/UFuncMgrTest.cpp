/*
 * Checks how UFuncMgr chooses and keeps its platform plug-in. Each test sets up an application for
 * one platform kind, may install a plug-in factory, and then makes the first Instance() call,
 * which builds the plug-in. The cases cover the base defaults, a factory that supplies a plug-in
 * and a factory that throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/app/Application.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/platform/UFuncMgr.h"

namespace velmor::host {
namespace {

using engine::RuntimePlatform;
namespace t = velmor::host::testing;

// The platform must be in the profile before the first Instance() call, since the plug-in is
// chosen then. The caller's dir holds both the package and the data folder, so it has to outlive
// the test's use of them.
void SetUpPlatform(const t::TempDir& dir, RuntimePlatform platform) {
  engine::DeviceProfile profile;
  profile.platform = platform;
  profile.dataDirectory = dir / "data";
  engine::Application::Setup(engine::ApplicationPackage::Open(
                                 t::WritePackage(dir, t::BasePackage(), t::PackageForm::Folder)),
                             profile);
}

class UFuncMgrPlatforms : public ::testing::TestWithParam<RuntimePlatform> {};

// Every platform without a plug-in of its own answers with the defaults (iOS: its own tests).
TEST_P(UFuncMgrPlatforms, EveryQueryGivesItsDefault) {
  t::TempDir dir;
  SetUpPlatform(dir, GetParam());
  UFuncPluginsBase& func = UFuncMgr::Instance().Func();
  EXPECT_EQ(func.GetChannelId(), "");
  EXPECT_EQ(func.GetPackageID(), "");
  EXPECT_EQ(func.GetNetworktype(), "");
  EXPECT_EQ(func.GetAppVer(), "");
  EXPECT_EQ(func.GetDeviceId(), "");
  EXPECT_EQ(func.GetXmlData("any"), "");
  EXPECT_EQ(func.GetNotchHeight(), 0);
  // There is no result to compare; the call passes if it returns without throwing.
  func.InitApp(1, "{}");
}

INSTANTIATE_TEST_SUITE_P(AllKinds, UFuncMgrPlatforms,
                         ::testing::Values(RuntimePlatform::Android, RuntimePlatform::WebGl, RuntimePlatform::WindowsEditor,
                                           RuntimePlatform::Desktop),
                         [](const ::testing::TestParamInfo<RuntimePlatform>& info) {
                           // The platform name becomes the test's suffix, so it must be unique
                           // among the values and hold only characters GoogleTest accepts.
                           return std::string(engine::RuntimePlatformName(info.param));
                         });

// The counters are static so that they can be read without access to the plug-in object. They are
// not reset, so another test using this type would start from the counts left here.
struct CountingPlugin : UFuncPluginsBase {
  static inline int inits = 0;
  static inline int releases = 0;
  void OnInit() override { ++inits; }
  std::string GetChannelId() override { return "ch-7"; }
  void Release() override { ++releases; }
};

TEST(UFuncMgr, PlatformPluginRunsItsOwnOnInitOnceAndSurvivesRelease) {
  t::TempDir dir;
  SetUpPlatform(dir, RuntimePlatform::Android);
  UFuncMgr::SetPlatformPluginFactory([](RuntimePlatform platform) {
    std::unique_ptr<UFuncPluginsBase> plugin;
    // For other platforms the pointer stays null, which means no plug-in from the factory.
    if (platform == RuntimePlatform::Android) plugin = UFuncPluginsBase::Create<CountingPlugin>();
    return plugin;
  });
  UFuncMgr& first = UFuncMgr::Instance();
  UFuncPluginsBase* plugin = &first.Func();
  EXPECT_EQ(CountingPlugin::inits, 1);
  EXPECT_EQ(plugin->GetChannelId(), "ch-7");

  // The manager keeps its instance: the same manager and plug-in come back.
  first.Release();
  EXPECT_EQ(CountingPlugin::releases, 1);
  EXPECT_TRUE(UFuncMgr::IsValid());
  EXPECT_EQ(&UFuncMgr::Instance(), &first);
  EXPECT_EQ(&UFuncMgr::Instance().Func(), plugin);
  // Still 1 after Release and two more Instance() calls, so neither of them built or initialised
  // the plug-in again.
  EXPECT_EQ(CountingPlugin::inits, 1);
}

TEST(UFuncMgr, FailingPlatformPluginLeavesTheBasePluginCurrent) {
  t::TempDir dir;
  SetUpPlatform(dir, RuntimePlatform::Android);
  // Throws for any platform, as a plug-in whose constructor cannot connect would.
  UFuncMgr::SetPlatformPluginFactory([](RuntimePlatform) -> std::unique_ptr<UFuncPluginsBase> {
    throw std::runtime_error("bridge unreachable");
  });
  EXPECT_THROW(UFuncMgr::Instance(), std::runtime_error);
  ASSERT_TRUE(UFuncMgr::IsValid());
  // The second access does not run the factory again, or it would throw here too; the empty id is
  // the base plug-in's default.
  EXPECT_EQ(UFuncMgr::Instance().Func().GetChannelId(), "");
}

}  // namespace
}  // namespace velmor::host

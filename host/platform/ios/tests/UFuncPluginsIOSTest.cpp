// The iOS platform plug-in against the native host stand-in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config/tests/HostTestPackage.h"
#include "host/platform/UFuncMgr.h"
#include "host/platform/ios/UFuncPluginsIOS.h"
#include "host/sdk/ios/tests/IosStandIn.h"

namespace velmor::host {
namespace {

namespace t = velmor::host::testing;

TEST(UFuncPluginsIOSTest, TheChannelIdComesFromTheApplicationAndEverythingElseIsTheDefault) {
  t::TempDir dir;
  t::SetUpApplication(t::WritePackage(dir, t::BasePackage(), t::PackageForm::Folder), dir / "data",
                      engine::RuntimePlatform::Ios);
  sdk::ios::testing::IosStandIn standIn(
      dir.path(), {{"delivery", "never"},
                   {"answers", {{"getChannelId", "appstore-cn"}, {"getAppVer", "9.9"}}}});
  UFuncPluginsBase& func = UFuncMgr::Instance().Func();
  ASSERT_NE(dynamic_cast<UFuncPluginsIOS*>(&func), nullptr);
  EXPECT_EQ(func.GetChannelId(), "appstore-cn");
  // The plug-in overrides the channel id only: the rest never asks the application.
  EXPECT_EQ(func.GetAppVer(), "");
  EXPECT_EQ(func.GetPackageID(), "");
  EXPECT_EQ(func.GetNetworktype(), "");
  EXPECT_EQ(func.GetNotchHeight(), 0);
  const std::vector<std::string> calls = {"initOCCallback", "initOC", "getChannelId"};
  EXPECT_EQ(standIn.CallNames(), calls);
}

}  // namespace
}  // namespace velmor::host

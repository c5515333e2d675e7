// velmor.ios: the game code's calls to the iOS application, against the native host stand-in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/code/CodeRuntime.h"
#include "engine/core/FrameLoop.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/gamecode/VelmorModule.h"
#include "host/sdk/ios/tests/IosStandIn.h"

namespace velmor::host {
namespace {

using engine::RuntimePlatform;
using engine::code::CodeRuntime;
using nlohmann::json;
using sdk::ios::testing::IosStandIn;
using sdk::ios::testing::WaitUntil;
namespace t = velmor::host::testing;

class IosSectionTest : public ::testing::Test {
 protected:
  // Each test calls this itself, because the platform differs between tests. The application is
  // set up before the runtime is reset, so the module is registered against the chosen platform.
  void SetUpPlatform(RuntimePlatform platform) {
    t::SetUpApplication(t::WritePackage(dir_, t::BasePackage(), t::PackageForm::Folder),
                        dir_ / "data", platform);
    CodeRuntime::Reset();
    VelmorModule::Register();
  }
  // Wraps the snippet in a global function T, loads it under a new name and calls it. Each load
  // redefines T, but other globals stay, so a later snippet can read what an earlier one stored.
  std::string Run(const std::string& code) {
    CodeRuntime::Instance().LoadAssembly("t" + std::to_string(++files_),
                                         "function T() " + code + " end");
    return CodeRuntime::Instance().CallFunction("T");
  }
  t::TempDir dir_;
  int files_ = 0;
};

TEST_F(IosSectionTest, ElsewhereTheFunctionsGiveTheFixedResults) {
  SetUpPlatform(RuntimePlatform::Desktop);
  // The brackets make the empty channel id visible in the joined text.
  EXPECT_EQ(Run("return velmor.ios.getSdkName() .. velmor.ios.getOritation() .. '[' .. "
                "velmor.ios.getChannelId() .. ']' .. tostring(velmor.ios.isSDKInited()) .. "
                "tostring(velmor.ios.joinQQGroup('1', 'k'))"),
            "XX3[]falsefalse");
  // The first three calls only have to return without raising an error; the text checked is made
  // of the two key values.
  EXPECT_EQ(Run("velmor.ios.login() velmor.ios.setRoleInfo('{}') velmor.ios.chooseImage(true) "
                "return velmor.ios.OCEventKey.networkcb .. ' ' .. velmor.ios.OCEventKey.chooseImg"),
            "1008 0");
}

TEST_F(IosSectionTest, OnIosCallsReachTheApplicationAndEventsRunTheCallbackOnTheMainLoop) {
  SetUpPlatform(RuntimePlatform::Ios);
  // Gives fixed answers to two getters and makes wechatShare answer with the event "share"
  // carrying "shared".
  IosStandIn standIn(dir_.path(),
                     {{"delivery", "never"},
                      {"answers", {{"getChannelId", "ch-lua"}, {"getOritation", 2}}},
                      {"replies", {{"wechatShare", {{"event", "share"}, {"param", "shared"}}}}}});
  EXPECT_EQ(Run("return velmor.ios.getChannelId() .. velmor.ios.getOritation()"), "ch-lua2");
  // One callback is registered by key name, the other by key number. Both write globals, since
  // locals would be gone by the next Run.
  Run("got = {} velmor.ios.checkRecordEvent('share', function(p) got[#got + 1] = p end) "
      "velmor.ios.checkRecordEvent(velmor.ios.OCEventKey.pay, function(p) paid = p end) "
      "velmor.ios.wechatShare('{\"title\":\"t\"}')");
  EXPECT_EQ(standIn.Calls("wechatShare").at(0)["args"], json::array({"{\"title\":\"t\"}"}));
  // The event comes on the application's thread; the callback waits for the main loop.
  ASSERT_TRUE(WaitUntil([&standIn] { return !standIn.Deliveries().empty(); }));
  EXPECT_EQ(standIn.Deliveries()[0]["thread"], "stand-in");
  // The event has already been delivered on the other thread, yet the list is empty: the callback
  // is still queued.
  EXPECT_EQ(Run("return #got"), "0");
  // Drains the main queue on the test's own thread, taking the place of a turn of the main loop.
  engine::FrameLoop::Main().Queue().RunPending();
  EXPECT_EQ(Run("return got[1]"), "shared");
  // A number works as the key too; the callback replaced none of the others.
  sdk::ios::IOSUtil::checkTriggerEvent(sdk::ios::OCEventKey::pay, "p1");
  engine::FrameLoop::Main().Queue().RunPending();
  // "p11" is the pay parameter "p1" followed by the list length 1, so the pay event did not run
  // the share callback again.
  EXPECT_EQ(Run("return paid .. #got"), "p11");
}

TEST_F(IosSectionTest, BadArgumentsAreLuaErrorsThatSayWhatWasWrong) {
  SetUpPlatform(RuntimePlatform::Desktop);
  // Each call is paired with a part of its expected message. For example, 2^40 is 1099511627776,
  // far above the 32-bit limit of 2147483647, and joinQQGroup('1') lacks its second argument.
  const std::pair<const char*, const char*> cases[] = {
      {"velmor.ios.checkRecordEvent('nosuch', function() end)", "no iOS event key is named"},
      {"velmor.ios.checkRecordEvent('share', 'x')", "function expected, got string"},
      {"velmor.ios.checkRecordEvent(2^40, function() end)", "does not fit a 32-bit integer"},
      {"velmor.ios.wechatShare(5)", "string expected, got number"},
      {"velmor.ios.chooseImage('yes')", "boolean expected, got string"},
      {"velmor.ios.joinQQGroup('1')", "string expected, got no value"},
  };
  for (const auto& [call, message] : cases) {
    const std::string got = Run(std::string("local ok, err = pcall(function() ") + call +
                                " end) return tostring(ok) .. ' ' .. tostring(err)");
    EXPECT_NE(got.find("false "), std::string::npos) << call << " -> " << got;
    EXPECT_NE(got.find(message), std::string::npos) << call << " -> " << got;
  }
}

}  // namespace
}  // namespace velmor::host

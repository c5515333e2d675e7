// The Android platform plug-in and the launcher's bridge manager against the real Java bridge
// component in a real Java VM.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/java/JavaError.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/platform/UFuncMgr.h"
#include "host/platform/android/UFuncPluginsAndroid.h"
#include "host/platform/android/UHostBridgeMgr.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/sdk/android/AotAndriodSdk.h"
#include "host/sdk/android/tests/HostSdkFixture.h"

namespace velmor::host {
namespace {

using engine::java::JavaValue;
using testing::HostSdk;
using Lines = std::vector<std::string>;

// Each test picks the behaviour of the Java component through a properties text, then drives the
// managers and compares the calls the component recorded. TearDown resets the application so that
// the next test sets up its own.
class AndroidPluginTest : public ::testing::Test {
 protected:
  void Start(const std::string& properties,
             engine::RuntimePlatform platform = engine::RuntimePlatform::Android) {
    HostSdk::Start(properties);
    testing::SetUpApplication(testing::WritePackage(dir_, testing::BasePackage(),
                                                    testing::PackageForm::Folder),
                              dir_ / "data", platform);
    // Both factories are set before a test first asks for a manager, because AotSdkMgr consults
    // its factory only while it is being created.
    UFuncMgr::SetPlatformPluginFactory(&UFuncPluginsAndroid::ForPlatform);
    AotSdkMgr::SetPlatformSdkFactory(&AotAndriodSdk::ForPlatform);
  }
  void TearDown() override { engine::Application::Reset(); }

  testing::TempDir dir_;
  testing::LogCapture log_;
};

TEST_F(AndroidPluginTest, TheChannelIdComesFromTheDevicePlugin) {
  // The escaped bytes are the UTF-8 form of the literal expected below, so the test also covers
  // non-ASCII text coming back from Java.
  Start("device.channelId=\xe6\xb8\xa0\xe9\x81\x93_7 \xf0\x9f\x98\x80");
  UFuncPluginsBase& func = UFuncMgr::Instance().Func();
  ASSERT_NE(dynamic_cast<UFuncPluginsAndroid*>(&func), nullptr);
  EXPECT_EQ(func.GetChannelId(), "渠道_7 😀");
  // The exact list pins the order: the callback is registered before the first plug-in look-up,
  // and Device is looked up once, unlike the SDK layer's plug-in.
  EXPECT_EQ(HostSdk::Calls(), (Lines{"getInstance", "setMessageCallback callback",
                                     "getPlugin Device", "getChannelId"}));
  EXPECT_EQ(log_.Count("CallAndroidMethod  methodName=setMessageCallback"), 1);
  EXPECT_EQ(log_.Count("CallAndroidMethod<ReturnType>  methodName=getPlugin"), 1);
  EXPECT_EQ(log_.Count("CallAndroidMethod<ReturnType>  methodName=getChannelId"), 1);
  // The handle is already empty although connecting succeeded, because the guard in Init resets it
  // on that path too.
  EXPECT_FALSE(UHostBridgeMgr::Instance().HoldsBridgeClass());
  // Every other query keeps its default.
  EXPECT_EQ(func.GetDeviceId(), "");
  EXPECT_EQ(func.GetNotchHeight(), 0);
  // Release keeps the manager and its plug-in.
  UFuncMgr::Instance().Release();
  EXPECT_EQ(&UFuncMgr::Instance().Func(), &func);
}

TEST_F(AndroidPluginTest, WithoutTheDevicePluginTheChannelIdIsEmptyWithoutAnyJavaCall) {
  Start("plugins.missing=Device");
  EXPECT_EQ(UFuncMgr::Instance().Func().GetChannelId(), "");
  // The look-up is the last recorded call, so a null plug-in object ends GetChannelId before it
  // logs or calls anything.
  EXPECT_EQ(HostSdk::Calls().back(), "getPlugin Device");
  EXPECT_FALSE(log_.Has("CallAndroidMethod<ReturnType>  methodName=getChannelId"));
}

TEST_F(AndroidPluginTest, AnUnreachableBridgeLeavesTheBasePluginAndAnEmptyChannelId) {
  Start("getInstance.fails=true");
  // Only the first access throws. The manager is stored by then with its base plug-in, which the
  // next line gets back.
  EXPECT_THROW(UFuncMgr::Instance(), engine::java::JavaException);
  UFuncPluginsBase& func = UFuncMgr::Instance().Func();
  EXPECT_EQ(dynamic_cast<UFuncPluginsAndroid*>(&func), nullptr);
  EXPECT_EQ(func.GetChannelId(), "");
  // Checked before the calls below, which must reach the stored manager and not start a new
  // connection.
  ASSERT_TRUE(UHostBridgeMgr::IsValid());
  EXPECT_FALSE(UHostBridgeMgr::Instance().HasBridgeObject());
  EXPECT_FALSE(UHostBridgeMgr::Instance().HoldsBridgeClass());
  EXPECT_THROW(UHostBridgeMgr::Instance().GetPluginObj("Device"), engine::java::JavaError);
  // One entry proves two things: Init ended before setMessageCallback, and GetPluginObj on the
  // null bridge object failed without reaching the component.
  EXPECT_EQ(HostSdk::Calls(), Lines{"getInstance"});
}

TEST_F(AndroidPluginTest, OtherPlatformsKeepTheBasePluginWithoutTouchingJava) {
  Start("", engine::RuntimePlatform::Desktop);
  EXPECT_EQ(UFuncMgr::Instance().Func().GetChannelId(), "");
  EXPECT_TRUE(HostSdk::Calls().empty());
}

TEST_F(AndroidPluginTest, BothManagersRegisterACallbackAndEveryAnswerReachesBoth) {
  Start("");
  bool ready = false;
  AotSdkMgr::Instance().InitSdk([&](bool ok) { ready = ok; });
  // The answer comes later on a Java thread, so ready is read only after this wait.
  ASSERT_TRUE(HostSdk::WaitFor([] { return HostSdk::Answers() == 1; }));
  EXPECT_TRUE(ready);
  // The launcher's first platform query connects after the SDK wait, as its start-up does.
  EXPECT_EQ(UFuncMgr::Instance().Func().GetChannelId(), "official");
  EXPECT_EQ(HostSdk::CallbackCount(), 2);
  // The two connections are separate: the SDK layer's getInstance comes first with two VlInSdk
  // look-ups, then the launcher's with one Device look-up.
  EXPECT_EQ(HostSdk::Calls(),
            (Lines{"getInstance", "setMessageCallback callback", "getPlugin VlInSdk",
                   "getPlugin VlInSdk", "initSdk 999", "getInstance",
                   "setMessageCallback callback", "getPlugin Device", "getChannelId"}));
  HostSdk::Deliver(999, JavaValue("0"));
  // The SDK layer's proxy logs it (nothing is pending any more); the launcher's only logs it.
  EXPECT_TRUE(log_.Has("AotMessageCallBack的消息处理回调: hashCode=999 message=0"));
  EXPECT_TRUE(log_.Has("处理安卓端发来的消息: hashCode=999 message=0"));
  // The "0" delivered above would have turned this false had the callback still been pending; the
  // first answer cleared it.
  EXPECT_TRUE(ready);
}

}  // namespace
}  // namespace velmor::host

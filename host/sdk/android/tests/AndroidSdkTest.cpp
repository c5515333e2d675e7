// The Android SDK against the real Java bridge component in a real Java VM.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/java/JavaError.h"
#include "engine/java/JavaVm.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/sdk/android/AotAndriodSdk.h"
#include "host/sdk/android/AotHostBridgeMgr.h"
#include "host/sdk/android/tests/HostSdkFixture.h"

namespace velmor::host {
namespace {

using engine::java::JavaValue;
using testing::HostSdk;
using Lines = std::vector<std::string>;

// The answers the launcher's callbacks got, and on which threads.
struct Answers {
  // Guards both lists, because a callback can append on a Java thread while the test thread polls
  // Got().
  std::mutex mutex;
  std::vector<std::string> got;
  std::vector<std::thread::id> threads;
  // The returned function holds a pointer to this object, so Answers must outlive a callback that
  // may still fire. The name tells callbacks apart: "first" answered with true is recorded as
  // "first:true".
  std::function<void(bool)> Callback(const std::string& name) {
    return [this, name](bool ok) {
      std::lock_guard<std::mutex> lock(mutex);
      got.push_back(name + (ok ? ":true" : ":false"));
      threads.push_back(std::this_thread::get_id());
    };
  }
  // Returns a copy made under the lock, so the caller can compare it while further answers arrive.
  Lines Got() {
    std::lock_guard<std::mutex> lock(mutex);
    return got;
  }
};

// Runs the SDK manager with the Android SDK on a component whose answers are set by the properties
// text: when it answers, how often, with what message, and which plug-ins it lacks.
class AndroidSdkTest : public ::testing::Test {
 protected:
  void Start(const std::string& properties) {
    HostSdk::Start(properties);
    testing::SetUpApplication(testing::WritePackage(dir_, testing::BasePackage(),
                                                    testing::PackageForm::Folder),
                              dir_ / "data", engine::RuntimePlatform::Android);
    AotSdkMgr::SetPlatformSdkFactory(&AotAndriodSdk::ForPlatform);
  }
  void TearDown() override { engine::Application::Reset(); }

  testing::TempDir dir_;
  testing::LogCapture log_;
  Answers answers_;
};

TEST_F(AndroidSdkTest, StartUpLooksThePluginUpTwiceAndTheAnswerEndsTheWaitOnAJavaThread) {
  Start("");
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  ASSERT_NE(dynamic_cast<AotAndriodSdk*>(mgr.CurrentSdk()), nullptr);
  // One connection but two look-ups: the AotAndriodSdk constructor runs InitSelf twice, and only
  // the first run finds the bridge manager not yet created.
  EXPECT_EQ(HostSdk::Calls(), (Lines{"getInstance", "setMessageCallback callback",
                                     "getPlugin VlInSdk", "getPlugin VlInSdk"}));
  EXPECT_EQ(log_.Count("CallAndroidMethod  methodName=setMessageCallback"), 1);
  EXPECT_EQ(log_.Count("CallAndroidMethod<ReturnType>  methodName=getPlugin"), 2);
  EXPECT_FALSE(AotHostBridgeMgr::Instance().HoldsBridgeClass());

  mgr.InitSdk(answers_.Callback("launcher"));
  EXPECT_TRUE(log_.Has("AotAndriodSdk initSdk"));
  EXPECT_LT(log_.IndexOf("AotAndriodSdk initSdk"), log_.IndexOf("CallAndroidMethod  methodName=initSdk"));
  EXPECT_EQ(HostSdk::Calls().back(), "initSdk 999");
  // The component answers 50 ms later from a thread of its own.
  ASSERT_TRUE(HostSdk::WaitFor([&] { return !answers_.Got().empty(); }));
  EXPECT_EQ(answers_.Got(), Lines{"launcher:true"});
  // Reading threads without the lock works here because Callback appends to both lists under one
  // lock: once Got() has shown the entry, its thread id is there too.
  EXPECT_NE(answers_.threads[0], std::this_thread::get_id());
  EXPECT_TRUE(log_.Has("AotMessageCallBack的消息处理回调: hashCode=999 message=1"));
  // Once fired, a repeated answer changes nothing.
  HostSdk::Deliver(999, JavaValue("0"));
  // A callback still pending would have added "launcher:false".
  EXPECT_EQ(answers_.Got(), Lines{"launcher:true"});
}

TEST_F(AndroidSdkTest, OnlyTheMessageOneIsSuccessAndOtherCodesAreOnlyLogged) {
  // The component stays silent in this mode, so the answers checked below come from Deliver alone.
  Start("init.mode=never");
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  struct Case {
    std::optional<std::string> message;
    bool expected;
  };
  const Case cases[] = {{"1", true}, {"0", false}, {"", false}, {std::nullopt, false},
                        {"1 ", false}, {"true", false}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = std::to_string(n++);
    // Each case needs its own InitSdk, because the previous answer cleared the slot.
    mgr.InitSdk(answers_.Callback(name));
    // Another code, even with "1", only reaches the log.
    HostSdk::Deliver(5, JavaValue("1"));
    // n was already raised when the name was made. In the first case the name is "0" and n is 1,
    // so no answer is expected here and one after the 999 message.
    EXPECT_EQ(answers_.Got().size(), static_cast<std::size_t>(n - 1));
    // A case without a message sends an empty JavaValue, which takes the null branch of Invoke.
    // The result is checked without a wait, so the test relies on Deliver returning after the
    // callback has run.
    HostSdk::Deliver(999, c.message ? JavaValue(*c.message) : JavaValue());
    ASSERT_EQ(answers_.Got().size(), static_cast<std::size_t>(n));
    EXPECT_EQ(answers_.Got().back(), name + (c.expected ? ":true" : ":false"));
  }
  EXPECT_EQ(log_.Count("AotMessageCallBack的消息处理回调: hashCode=5 message=1"), n);
  EXPECT_TRUE(log_.Has("AotMessageCallBack的消息处理回调: hashCode=999 message="));
}

TEST_F(AndroidSdkTest, ASecondInitSdkBeforeTheAnswerReplacesTheFirstAndRacingAnswersFireOnce) {
  // The 100 ms delay leaves time for the second InitSdk to replace the first callback before an
  // answer arrives.
  Start("init.mode=twice\ninit.delayMs=100");
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  mgr.InitSdk(answers_.Callback("first"));
  mgr.InitSdk(answers_.Callback("second"));
  // Two initSdk requests, each answered twice: four answers, one callback call.
  ASSERT_TRUE(HostSdk::WaitFor([] { return HostSdk::Answers() == 4; }));
  // The first answer to arrive fires "second" and empties the slot; the other three find nothing.
  // "first" was dropped when it was replaced.
  EXPECT_EQ(answers_.Got(), Lines{"second:true"});
}

TEST_F(AndroidSdkTest, AnAnswerBeforeTheHostAskedIsLostAndTheWaitGoesOn) {
  Start("init.mode=early\ninit.delayMs=0");
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  ASSERT_TRUE(HostSdk::WaitFor([] { return HostSdk::Answers() == 1; }));
  mgr.InitSdk(answers_.Callback("launcher"));
  EXPECT_EQ(HostSdk::Calls().back(), "initSdk 999");
  // The early answer met an empty slot, and the slot keeps no result for a callback set later.
  EXPECT_TRUE(answers_.Got().empty());
}

TEST_F(AndroidSdkTest, ReportsReachGameReportBeforeInitSdkAndTextsCrossByteExact) {
  Start("init.answer=\xe6\x88\x90\xe5\x8a\x9f \xf0\x9f\x98\x80");
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  // The middle piece is built with an explicit length of 3, so its zero byte is kept; made from
  // the bare literal, the string would end after "a".
  const std::string report =
      std::string(R"({"event":"update_complete","渠道":"官方 😀 𝄞","nul":")") +
      std::string("a\0b", 3) + "\"}";
  // Sent before InitSdk to show that reports do not wait for the initialisation answer.
  mgr.GameReport(report);
  EXPECT_TRUE(log_.Has("AotAndriodSdk GameReport"));
  EXPECT_TRUE(log_.Has("CallAndroidMethod  methodName=gameReport"));
  EXPECT_EQ(HostSdk::Reports(), Lines{report});
  EXPECT_EQ(HostSdk::Calls().back(), "gameReport " + report);

  // Java to C++: the answer's Chinese and emoji arrive as the same UTF-8.
  mgr.InitSdk(answers_.Callback("launcher"));
  ASSERT_TRUE(HostSdk::WaitFor([&] { return !answers_.Got().empty(); }));
  // The configured answer text is not "1", so it counts as a failure while still crossing intact.
  EXPECT_EQ(answers_.Got(), Lines{"launcher:false"});
  EXPECT_TRUE(log_.Has("AotMessageCallBack的消息处理回调: hashCode=999 message=成功 😀"));
  // Eight bytes: x, the zero byte, y and the space take one each, and the last character takes
  // four in UTF-8.
  const std::string withNul("x\0y 𝄞", 8);
  HostSdk::Deliver(7, JavaValue(withNul));
  EXPECT_TRUE(log_.Has("AotMessageCallBack的消息处理回调: hashCode=7 message=" + withNul));
}

TEST_F(AndroidSdkTest, WithoutTheSdkPluginInitSdkAndReportsFailNamingItAfterTheirLogLines) {
  Start("plugins.missing=VlInSdk");
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  // A look-up of a missing plug-in gives a null object and no error, so creation succeeds and the
  // Android SDK stays current; the failure shows up at the first call.
  EXPECT_EQ(log_.Count("CallAndroidMethod<ReturnType>  methodName=getPlugin"), 2);
  try {
    mgr.InitSdk(answers_.Callback("launcher"));
    FAIL() << "InitSdk succeeded";
  } catch (const AndroidPluginMissingError& e) {
    EXPECT_NE(std::string(e.what()).find("\"VlInSdk\""), std::string::npos) << e.what();
  }
  EXPECT_TRUE(log_.Has("AotAndriodSdk initSdk"));
  EXPECT_TRUE(log_.Has("CallAndroidMethod  methodName=initSdk"));
  EXPECT_THROW(mgr.GameReport("{}"), AndroidPluginMissingError);
  EXPECT_TRUE(log_.Has("AotAndriodSdk GameReport"));
  EXPECT_TRUE(log_.Has("CallAndroidMethod  methodName=gameReport"));
  // Nothing reached the component beyond the look-ups; the callback stays pending.
  EXPECT_EQ(HostSdk::Calls().size(), 4u);
  // InitSdk stores the callback before it calls the SDK, so the failed request left it in place
  // and this answer fires it.
  HostSdk::Deliver(999, JavaValue("1"));
  EXPECT_EQ(answers_.Got(), Lines{"launcher:true"});
}

TEST_F(AndroidSdkTest, ABridgeThatThrowsLeavesTheBaseSdkAndReleasesTheClassHandle) {
  Start("getInstance.fails=true");
  try {
    // The exception starts in the bridge manager's InitSelf and passes through the AotAndriodSdk
    // constructor and the factory. AotSdkMgr had already set the base SDK, so that one remains.
    AotSdkMgr::Instance();
    FAIL() << "no failure";
  } catch (const engine::java::JavaException& e) {
    EXPECT_EQ(e.ClassName(), "java.lang.IllegalStateException");
  }
  // Returns the manager stored by the failed attempt and does not connect again, as the single
  // getInstance call below confirms.
  AotHostBridgeMgr& bridge = AotHostBridgeMgr::Instance();
  EXPECT_FALSE(bridge.HasBridgeObject());
  EXPECT_FALSE(bridge.HoldsBridgeClass());
  EXPECT_THROW(bridge.GetPluginObj("VlInSdk"), engine::java::JavaError);
  EXPECT_EQ(HostSdk::Calls(), Lines{"getInstance"});

  // Later accesses return the manager with the base SDK: ready at once, reports dropped.
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  EXPECT_EQ(dynamic_cast<AotAndriodSdk*>(mgr.CurrentSdk()), nullptr);
  mgr.InitSdk(answers_.Callback("launcher"));
  // No wait is needed: the base SDK fires the callback before InitSdk returns.
  EXPECT_EQ(answers_.Got(), Lines{"launcher:true"});
  mgr.GameReport("{}");
  EXPECT_TRUE(HostSdk::Reports().empty());
}

// No VM in this process: the bridge cannot be reached at all.
TEST(AndroidSdkWithoutJavaTest, NoJavaVmLeavesTheBaseSdk) {
  // HostSdk::Start is not called here, and the test needs a process in which no other test has
  // started a Java VM.
  testing::TempDir dir;
  testing::SetUpApplication(
      testing::WritePackage(dir, testing::BasePackage(), testing::PackageForm::Folder),
      dir / "data", engine::RuntimePlatform::Android);
  AotSdkMgr::SetPlatformSdkFactory(&AotAndriodSdk::ForPlatform);
  EXPECT_THROW(AotSdkMgr::Instance(), engine::java::JavaUnavailableError);
  bool ready = false;
  // Capturing the local by reference works because the base SDK calls back before InitSdk returns.
  AotSdkMgr::Instance().InitSdk([&](bool ok) { ready = ok; });
  EXPECT_TRUE(ready);
  EXPECT_FALSE(AotHostBridgeMgr::Instance().HasBridgeObject());
  engine::Application::Reset();
}

}  // namespace
}  // namespace velmor::host

/*
 * Checks how the SDK manager handles its one pending initialisation callback: InitSdk stores it
 * and asks the current SDK, and ExcuteInitSdkCb runs it with the result and empties the slot.
 * Without a native SDK both happen inside InitSdk, while the deferred fixture supplies an SDK that
 * only records, so its tests deliver results themselves. The factory has to be set before
 * Instance() creates the manager, because that is when it is asked for an SDK.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "host/config/tests/HostTestPackage.h"
#include "host/sdk/AotEventName.h"
#include "host/sdk/AotSdkMgr.h"

namespace velmor::host {
namespace {

// An SDK whose initialisation result arrives later, as on the phones; it records what it got.
class DeferredSdk : public AotBaseSdk {
 public:
  explicit DeferredSdk(std::vector<std::string>* events) : events_(events) {}
  void InitSdk() override {
    events_->push_back("InitSdk");
    // Thrown after the event is recorded, so a failing attempt still shows in the list.
    if (failInit) throw std::runtime_error("plug-in object missing");
  }
  void GameReport(const std::string& jsonStr) override { events_->push_back("report " + jsonStr); }
  bool failInit = false;

 private:
  // Not owned: the list belongs to the fixture, which reads it directly.
  std::vector<std::string>* events_;
};

struct Calls {
  std::vector<std::string> log;
  // The returned function keeps a pointer to this object, so the object has to stay in place for
  // as long as the manager may run it. A callback named "first" that gets true logs "first:true".
  std::function<void(bool)> Callback(const std::string& name) {
    return [this, name](bool ok) { log.push_back(name + (ok ? ":true" : ":false")); };
  }
};

TEST(AotSdkMgrTest, WithoutANativeSdkTheCallbackRunsWithTrueBeforeInitSdkReturns) {
  Calls calls;
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  EXPECT_EQ(&mgr, &AotSdkMgr::Instance());
  mgr.InitSdk(calls.Callback("first"));
  EXPECT_EQ(calls.log, std::vector<std::string>{"first:true"});
  // A result with nothing pending changes nothing.
  mgr.ExcuteInitSdkCb(false);
  EXPECT_EQ(calls.log, std::vector<std::string>{"first:true"});
  EXPECT_NO_THROW(mgr.GameReport("{}"));
  EXPECT_EQ(AotEventName::Aot_Init_Sdk, 999);
}

class AotSdkMgrDeferredTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager owns the SDK, and sdk_ is just a view of it that stays null until Instance() has
    // run the factory.
    AotSdkMgr::SetPlatformSdkFactory([this](engine::RuntimePlatform) {
      auto sdk = std::make_unique<DeferredSdk>(&events_);
      sdk_ = sdk.get();
      return sdk;
    });
  }
  std::vector<std::string> events_;
  DeferredSdk* sdk_ = nullptr;
  Calls calls_;
};

// Both requests reach the SDK, but there is a single slot: "second" overwrites "first", which then
// never hears of a result.
TEST_F(AotSdkMgrDeferredTest, ALaterRequestReplacesThePendingCallbackWhichFiresOnce) {
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  mgr.InitSdk(calls_.Callback("first"));
  mgr.InitSdk(calls_.Callback("second"));
  EXPECT_TRUE(calls_.log.empty());
  mgr.ExcuteInitSdkCb(false);
  mgr.ExcuteInitSdkCb(true);  // a repeated result
  EXPECT_EQ(calls_.log, std::vector<std::string>{"second:false"});
  EXPECT_EQ(events_, (std::vector<std::string>{"InitSdk", "InitSdk"}));
}

// The inner request does reach the SDK, hence two InitSdk events, yet its callback is no longer
// stored when the second result comes.
TEST_F(AotSdkMgrDeferredTest, ARequestFromInsideTheCallbackIsLost) {
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  mgr.InitSdk([this, &mgr](bool ok) {
    calls_.log.push_back(ok ? "outer:true" : "outer:false");
    mgr.InitSdk(calls_.Callback("inner"));
  });
  mgr.ExcuteInitSdkCb(true);
  mgr.ExcuteInitSdkCb(true);
  EXPECT_EQ(calls_.log, std::vector<std::string>{"outer:true"});
  EXPECT_EQ(events_, (std::vector<std::string>{"InitSdk", "InitSdk"}));
}

TEST_F(AotSdkMgrDeferredTest, AResultFromAnotherThreadFiresThePendingCallback) {
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  std::atomic<bool> fired{false};
  mgr.InitSdk([&fired](bool ok) { fired = ok; });
  // The flag is atomic because the callback runs on this thread, and the join makes sure it has
  // run before the check.
  std::thread native([&mgr] { mgr.ExcuteInitSdkCb(true); });
  native.join();
  EXPECT_TRUE(fired);
}

TEST_F(AotSdkMgrDeferredTest, ReportsReachTheSdkBeforeAnyInitialisation) {
  AotSdkMgr::Instance().GameReport(R"({"event":"x"})");
  EXPECT_EQ(events_, std::vector<std::string>{R"(report {"event":"x"})"});
}

TEST_F(AotSdkMgrDeferredTest, AFailingInitialisationPassesOnAndLeavesTheCallbackPending) {
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  // sdk_ is filled by the Instance() call just above, so these two lines cannot change places.
  sdk_->failInit = true;
  EXPECT_THROW(mgr.InitSdk(calls_.Callback("first")), std::runtime_error);
  mgr.ExcuteInitSdkCb(true);
  EXPECT_EQ(calls_.log, std::vector<std::string>{"first:true"});
}

// The manager is already stored with the base SDK when the factory throws. The next Instance()
// call returns that manager without asking the factory again, so `asked` keeps one entry.
TEST(AotSdkMgrFactoryTest, ThePlatformKindPicksTheSdkAndAFailingOneLeavesTheBaseSdk) {
  testing::TempDir dir;
  testing::SetUpApplication(
      testing::WritePackage(dir, testing::BasePackage(), testing::PackageForm::Folder),
      dir / "data", engine::RuntimePlatform::Android);
  std::vector<engine::RuntimePlatform> asked;
  AotSdkMgr::SetPlatformSdkFactory(
      [&asked](engine::RuntimePlatform platform) -> std::unique_ptr<AotBaseSdk> {
        asked.push_back(platform);
        throw std::runtime_error("no Java bridge");
      });
  EXPECT_THROW(AotSdkMgr::Instance(), std::runtime_error);
  EXPECT_EQ(asked, std::vector<engine::RuntimePlatform>{engine::RuntimePlatform::Android});

  // The stored manager keeps the base SDK: initialisation succeeds at once.
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  ASSERT_NE(mgr.CurrentSdk(), nullptr);
  // Compares the exact dynamic type, so a derived SDK would not pass.
  EXPECT_EQ(typeid(*mgr.CurrentSdk()), typeid(AotBaseSdk));
  Calls calls;
  mgr.InitSdk(calls.Callback("cb"));
  EXPECT_EQ(calls.log, std::vector<std::string>{"cb:true"});
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace velmor::host

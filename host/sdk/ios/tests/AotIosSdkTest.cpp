// The SDK manager on iOS: AotIosSdk against the native host stand-in, whose events arrive on a
// thread of its own as an application's do.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "engine/app/Application.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/sdk/ios/AotIosSdk.h"
#include "host/sdk/ios/IOSUtil.h"
#include "host/sdk/ios/tests/IosStandIn.h"

namespace velmor::host {
namespace {

using engine::RuntimePlatform;
using nlohmann::json;
using sdk::ios::IOSUtil;
using sdk::ios::OCEventKey;
using sdk::ios::testing::IosStandIn;
using sdk::ios::testing::WaitUntil;
namespace t = velmor::host::testing;

// What the launcher's callback saw, from whatever thread it ran on.
struct InitResults {
  std::mutex mutex;
  std::vector<bool> values;
  std::vector<std::thread::id> threads;
  // The returned function captures this object by pointer, so every copy of it records into the
  // same two vectors. Value and thread are pushed under one lock and therefore share an index.
  std::function<void(bool)> Callback() {
    return [this](bool ok) {
      std::lock_guard<std::mutex> lock(mutex);
      values.push_back(ok);
      threads.push_back(std::this_thread::get_id());
    };
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
  }
};

class AotIosSdkTest : public ::testing::Test {
 protected:
  // The platform has to be set before Start, since the choice of SDK and the native calls depend
  // on it.
  void SetUp() override {
    t::SetUpApplication(t::WritePackage(dir_, t::BasePackage(), t::PackageForm::Folder),
                        dir_ / "data", RuntimePlatform::Ios);
  }
  // Starts the stand-in and the SDK manager, as the player and the launcher do.
  void Start(const json& config) {
    standIn_ = std::make_unique<IosStandIn>(dir_.path(), config);
    AotSdkMgr::Instance();
  }
  // Gives the stand-in's thread time to send what it would send.
  static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

  t::TempDir dir_;
  t::LogCapture log_;
  std::unique_ptr<IosStandIn> standIn_;
  InitResults results_;
};

TEST_F(AotIosSdkTest, NetworkcbFromTheApplicationsThreadEndsTheWaitWithTrue) {
  Start({{"param", "ready"}});
  ASSERT_NE(dynamic_cast<AotIosSdk*>(AotSdkMgr::Instance().CurrentSdk()), nullptr);
  // Two registrations of the one callback, after the static initialisation.
  EXPECT_EQ(log_.Count("checkRecordEventnetworkcb"), 2);
  EXPECT_LT(log_.IndexOf("BaseIOSSdk init!"), log_.IndexOf("checkRecordEventnetworkcb"));
  // Kept for a second comparison after InitSdk, which must add no native call to these two.
  const std::vector<std::string> started = {"initOCCallback", "initOC"};
  EXPECT_EQ(standIn_->CallNames(), started);

  AotSdkMgr::Instance().InitSdk(results_.Callback());
  // The application is asked for nothing.
  EXPECT_EQ(standIn_->CallNames(), started);
  ASSERT_TRUE(WaitUntil([this] { return results_.Count() == 1; }));
  EXPECT_EQ(results_.values, std::vector<bool>{true});
  // The result arrives on the thread that sent the event; nothing moves it over to the thread that
  // called InitSdk.
  EXPECT_NE(results_.threads[0], std::this_thread::get_id());
  ASSERT_EQ(standIn_->Deliveries().size(), 1u);
  const json delivery = standIn_->Deliveries()[0];
  EXPECT_EQ(delivery["deliver"], "networkcb");
  EXPECT_EQ(delivery["thread"], "stand-in");
  const int initOcAt = standIn_->Calls("initOC").at(0)["ms"];
  EXPECT_GE(delivery["ms"].get<int>() - initOcAt, 200);
  EXPECT_TRUE(log_.Has("checkTriggerEventnetworkcb"));
  EXPECT_TRUE(log_.Has("checkRecordEvent:ready"));
}

TEST_F(AotIosSdkTest, EveryParamEndsTheWaitWithTrue) {
  // An empty text must count as success too: the arrival of the event decides the result, not its
  // content.
  Start({{"param", ""}, {"delayMs", 100}});
  AotSdkMgr::Instance().InitSdk(results_.Callback());
  ASSERT_TRUE(WaitUntil([this] { return results_.Count() == 1; }));
  EXPECT_EQ(results_.values, std::vector<bool>{true});
  EXPECT_TRUE(log_.Has("checkRecordEvent:"));
}

TEST_F(AotIosSdkTest, ASecondNetworkcbCallsTheSdkCallbackAgainAndNothingMoreHappens) {
  Start({{"times", 2}, {"delayMs", 50}, {"param", "n"}});
  AotSdkMgr::Instance().InitSdk(results_.Callback());
  ASSERT_TRUE(WaitUntil([this] { return standIn_->Deliveries().size() == 2; }));
  // A recorded delivery does not prove that the SDK callback has logged yet, so the log gets a
  // wait of its own.
  ASSERT_TRUE(WaitUntil([this] { return log_.Count("checkRecordEvent:n") == 2; }));
  EXPECT_EQ(log_.Count("checkTriggerEventnetworkcb"), 2);
  // Two events but one value: the first event uses up the launcher's callback, and the second
  // finds none pending.
  EXPECT_EQ(results_.values, std::vector<bool>{true});
}

TEST_F(AotIosSdkTest, NetworkcbBeforeInitSdkFindsNothingPendingAndTheWaitGoesOnToALaterOne) {
  // Delivered after the registrations, before the launcher's InitSdk.
  Start({{"delayMs", 150}, {"param", "first"}});
  ASSERT_TRUE(WaitUntil([this] { return log_.Has("checkRecordEvent:first"); }));
  AotSdkMgr::Instance().InitSdk(results_.Callback());
  Settle();
  // The early event is not remembered for InitSdk. Only its absence can be observed, hence the
  // fixed pause before this check instead of a WaitUntil.
  EXPECT_EQ(results_.Count(), 0u);
  // The next one ends the wait.
  IOSUtil::checkTriggerEvent(OCEventKey::networkcb, "second");
  // No wait is needed, because checkTriggerEvent runs the callback on the calling thread before it
  // returns.
  EXPECT_EQ(results_.values, std::vector<bool>{true});
}

TEST_F(AotIosSdkTest, AnEarlyNetworkcbInsideInitOCIsLostAndALaterOneEndsTheWait) {
  // Sent inside initOC, before the SDK registered its callback; the second comes later.
  Start({{"delivery", "early"}, {"times", 2}, {"delayMs", 300}, {"param", "p"}});
  // An early delivery happens within Start, so the first of the two events is already recorded
  // here without waiting.
  ASSERT_EQ(standIn_->Deliveries().size(), 1u);
  EXPECT_EQ(standIn_->Deliveries()[0]["thread"], "main");
  // An event with no registered callback is ignored without a log line, so the missing line shows
  // that it came before the registration.
  EXPECT_FALSE(log_.Has("checkTriggerEventnetworkcb"));
  AotSdkMgr::Instance().InitSdk(results_.Callback());
  EXPECT_EQ(results_.Count(), 0u);
  ASSERT_TRUE(WaitUntil([this] { return results_.Count() == 1; }));
  // Two events were sent, but only the later one found a callback, so the trigger line appears
  // once.
  EXPECT_EQ(log_.Count("checkTriggerEventnetworkcb"), 1);
}

TEST_F(AotIosSdkTest, SdkinitcbOrNoEventLeavesTheWaitOpen) {
  Start({{"event", "sdkinitcb"}, {"delayMs", 20}});
  AotSdkMgr::Instance().InitSdk(results_.Callback());
  ASSERT_TRUE(WaitUntil([this] { return standIn_->Deliveries().size() == 1; }));
  Settle();
  EXPECT_EQ(standIn_->Deliveries()[0]["deliver"], "sdkinitcb");
  EXPECT_EQ(results_.Count(), 0u);
  // The delivery did reach the sink's side, yet no callback is registered for sdkinitcb, so the
  // event table stays silent.
  EXPECT_FALSE(log_.HasContaining(engine::LogType::Log, "checkTriggerEvent"));
}

TEST_F(AotIosSdkTest, GameReportBeforeInitSdkReachesSetRoleInfoByteForByte) {
  Start({{"delivery", "never"}});
  // The non-ASCII letters and the escaped quotes would show up any re-encoding of the report on
  // its way to the native side.
  const std::string report = R"({"reportType":"start_update","nickName":"名字 \"q\""})";
  AotSdkMgr::Instance().GameReport(report);
  const std::vector<json> calls = standIn_->Calls("setRoleInfo");
  ASSERT_EQ(calls.size(), 1u);
  // The report is compared as one string and not as parsed JSON, so even a change of spacing or
  // key order would fail.
  EXPECT_EQ(calls[0]["args"], json::array({report}));
  EXPECT_EQ(calls[0]["thread"], "main");
}

}  // namespace
}  // namespace velmor::host

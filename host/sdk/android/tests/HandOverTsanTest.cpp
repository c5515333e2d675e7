// The hand-over of the SDK's initialisation answer from a native thread to the launcher, built
// with ThreadSanitizer: a C++ thread stands in for the Java thread that calls the message
// callback (the Java VM itself does not run under the sanitizer). The SDK manager, its slot and
// the message callback are compiled into this test with the sanitizer; a data race fails it.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/sdk/AotEventName.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/sdk/android/AotMessageCallBack.h"

namespace velmor::host {
namespace {

// Answers each initialisation from `answerers` threads of its own, as the Java side does.
class ThreadedSdk : public AotBaseSdk {
 public:
  explicit ThreadedSdk(int answerers) : answerers_(answerers) {}
  void InitSdk() override {
    for (int i = 0; i < answerers_; ++i) {
      threads.emplace_back([] {
        const std::string message = "1";
        AotMessageCallBack::callCScriptFunc(AotEventName::Aot_Init_Sdk, &message);
      });
    }
  }
  void Join() {
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
  std::vector<std::thread> threads;

 private:
  int answerers_;
};

ThreadedSdk* sdk = nullptr;

void UseThreadedSdk(int answerers) {
  AotSdkMgr::SetPlatformSdkFactory([answerers](engine::RuntimePlatform) {
    auto made = std::make_unique<ThreadedSdk>(answerers);
    sdk = made.get();
    return made;
  });
}

TEST(HandOverTsanTest, RacingAnswersOnTwoThreadsFireTheCallbackOnce) {
  UseThreadedSdk(2);
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  for (int round = 0; round < 200; ++round) {
    // What the launcher's callback does: a flag the main loop polls.
    auto calls = std::make_shared<std::atomic<int>>(0);
    mgr.InitSdk([calls](bool ok) {
      if (ok) calls->fetch_add(1);
    });
    sdk->Join();
    ASSERT_EQ(calls->load(), 1) << "round " << round;
  }
}

TEST(HandOverTsanTest, ANewInitSdkWhileTheAnswerArrivesIsNoRaceAndFiresAtMostOnceEach) {
  UseThreadedSdk(1);
  AotSdkMgr& mgr = AotSdkMgr::Instance();
  for (int round = 0; round < 200; ++round) {
    auto first = std::make_shared<std::atomic<int>>(0);
    auto second = std::make_shared<std::atomic<int>>(0);
    mgr.InitSdk([first](bool) { first->fetch_add(1); });
    // The main loop re-arms the slot while the first answer may be firing it.
    mgr.InitSdk([second](bool) { second->fetch_add(1); });
    sdk->Join();
    mgr.ExcuteInitSdkCb(true);  // whatever is still pending, so no round leaks into the next
    // An answer firing the first callback while the slot is re-armed clears the new one after
    // it (as a callback that re-arms from inside loses it); no callback ever runs twice.
    EXPECT_LE(first->load(), 1) << "round " << round;
    EXPECT_LE(second->load(), 1) << "round " << round;
    EXPECT_GE(first->load() + second->load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace velmor::host

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "host/common/CallbackSlot.h"
#include "host/common/ObjectSingleton.h"
#include "host/common/SyncCallbackSlot.h"
#include "host/common/USingleton.h"

namespace velmor::host {
namespace {

class Counter : public USingleton<Counter> {
 public:
  static inline int created = 0;
  Counter() { ++created; }
  void Init() override {
    // An access from inside Init sees the object being set up.
    sameDuringInit = &Instance() == this;
    ++inits;
  }
  bool sameDuringInit = false;
  int inits = 0;
};

TEST(USingleton, CreatesOnFirstUseAndAgainAfterRelease) {
  EXPECT_FALSE(Counter::IsValid());
  Counter& first = Counter::Instance();
  EXPECT_TRUE(Counter::IsValid());
  EXPECT_TRUE(first.sameDuringInit);
  EXPECT_EQ(&Counter::Instance(), &first);
  EXPECT_EQ(first.inits, 1);
  first.Active();  // no-op by default

  first.Release();
  EXPECT_FALSE(Counter::IsValid());
  Counter& second = Counter::Instance();
  EXPECT_NE(&second, &first);
  EXPECT_EQ(Counter::created, 2);
  EXPECT_EQ(second.inits, 1);
  first.Release();  // a stale object's Release doesn't forget the new one
  EXPECT_TRUE(Counter::IsValid());
}

class Fragile {
 public:
  static Fragile& Instance() { return ObjectSingleton::Get(_instance, &Fragile::InitSelf); }
  void InitSelf() {
    ++setUps;
    step = 1;
    throw std::runtime_error("set-up failed");
  }
  int setUps = 0;
  int step = 0;

 private:
  static inline Fragile* _instance = nullptr;
};

TEST(ObjectSingleton, FailingSetUpPassesOutAndLeavesTheObjectStored) {
  EXPECT_THROW(Fragile::Instance(), std::runtime_error);
  Fragile& f = Fragile::Instance();
  EXPECT_EQ(f.setUps, 1);
  EXPECT_EQ(f.step, 1);
}

class PageFunc : public engine::Component {
 public:
  static engine::Ref<PageFunc> Instance() {
    return ObjectSingleton::GetComponent(_instance, "PageFunc");
  }

 private:
  static inline engine::Ref<PageFunc> _instance;
};

TEST(ObjectSingleton, ComponentSingletonIsKeptAndRecreatedWhenGone) {
  engine::FrameLoop::Main().UseFixedStep(0.1);
  engine::Ref<PageFunc> a = PageFunc::Instance();
  EXPECT_EQ(PageFunc::Instance(), a);
  EXPECT_EQ(a->sceneObject()->name(), "PageFunc");
  EXPECT_TRUE(a->sceneObject()->scene()->isKeptScene());
  engine::Destroy(a->sceneObject());
  engine::FrameLoop::Main().RunFrame();
  engine::Ref<PageFunc> b = PageFunc::Instance();
  EXPECT_TRUE(b.Alive());
  EXPECT_NE(b, a);
}

template <typename Slot>
class CallbackSlots : public ::testing::Test {};
using SlotKinds = ::testing::Types<CallbackSlot<int, const std::string&>,
                                   SyncCallbackSlot<int, const std::string&>>;
TYPED_TEST_SUITE(CallbackSlots, SlotKinds);

TYPED_TEST(CallbackSlots, ReplaceFireOnceAndRearmFromInside) {
  TypeParam slot;
  std::vector<std::string> calls;
  EXPECT_FALSE(slot.Fire(0, "nobody"));

  slot.Set([&](int, const std::string& text) { calls.push_back("old " + text); });
  slot.Set([&](int code, const std::string& text) {
    calls.push_back("new " + std::to_string(code) + " " + text);
  });
  EXPECT_TRUE(slot.Fire(7, "done"));
  EXPECT_FALSE(slot.Fire(8, "again"));
  EXPECT_EQ(calls, std::vector<std::string>{"new 7 done"});

  // Re-arming from inside: the new callback is lost when the slot clears after the call, and the
  // running callback (whose captures the call uses) survives its own replacement.
  std::string captured = "alive";
  slot.Set([&, captured](int, const std::string&) {
    slot.Set([&](int, const std::string&) { calls.push_back("re-armed"); });
    calls.push_back("inside " + captured);
  });
  EXPECT_TRUE(slot.Fire(1, ""));
  EXPECT_FALSE(slot.IsSet());
  EXPECT_FALSE(slot.Fire(2, ""));
  EXPECT_EQ(calls.back(), "inside alive");

  slot.Set([](int, const std::string&) { throw std::runtime_error("sdk"); });
  EXPECT_THROW(slot.Fire(3, ""), std::runtime_error);
  EXPECT_FALSE(slot.IsSet());
}

// An answer thread fires while the main loop arms the slot: each armed callback runs at most
// once however the answers race, and a Fire that finds a call in progress on another thread
// does nothing (the callback is not re-entered and not run twice).
TEST(SyncCallbackSlot, RacingAnswersFireOnceAndNoLockIsHeldWhileRunning) {
  SyncCallbackSlot<bool> slot;
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, release = false;
  std::atomic<int> calls{0};
  slot.Set([&](bool) {
    ++calls;
    std::unique_lock<std::mutex> lock(m);
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  std::thread first([&] { EXPECT_TRUE(slot.Fire(true)); });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return inside; });
  }
  // The slot is usable (not locked) while the callback runs, and a second answer is dropped.
  EXPECT_TRUE(slot.IsSet());
  EXPECT_FALSE(slot.Fire(false));
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  first.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(slot.IsSet());

  // Many rounds of arm-then-two-racing-answers: never more than one call per arming.
  std::atomic<int> ran{0};
  for (int round = 0; round < 200; ++round) {
    slot.Set([&](bool) { ++ran; });
    std::thread a([&] { slot.Fire(true); });
    std::thread b([&] { slot.Fire(true); });
    a.join();
    b.join();
    ASSERT_EQ(ran.load(), round + 1);
  }
}

}  // namespace
}  // namespace velmor::host

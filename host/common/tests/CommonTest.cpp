#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "host/common/CallbackSlot.h"
#include "host/common/ObjectSingleton.h"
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

TEST(CallbackSlot, ReplaceFireOnceAndRearmFromInside) {
  CallbackSlot<int, const std::string&> slot;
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

}  // namespace
}  // namespace velmor::host

/*
 * Drives routines through the main frame loop at a fixed step of 0.1 s and checks when they
 * resume, stop, fail and finish. Routines write their steps into a Trace, and a FrameGuard local
 * counts when a coroutine frame is destroyed. The loop is shared between tests, so frame numbers
 * are compared with a count taken at the start.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Routine.h"
#include "engine/core/RoutineRunner.h"
#include "engine/core/Time.h"
#include "engine/core/tests/LogCapture.h"

namespace velmor::engine {
namespace {

// An operation finished by hand, so that a test decides which frame first sees it done.
class FlagOperation : public AsyncOperation {
 public:
  bool IsDone() const override { return done; }
  bool done = false;
};

class RoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop.UseFixedStep(0.1);
    Time::setTimeScale(1);
  }
  RoutineRunner& runner() { return loop.Routines(); }
  FrameLoop& loop = FrameLoop::Main();
  // Only its address is used, as the key under which routines are started, counted and stopped.
  int owner = 0;
};

struct Trace {
  std::vector<std::string> steps;
  int destroyed = 0;
};

// Counts frame destruction: a local whose destructor runs when the frame goes.
struct FrameGuard {
  Trace* trace;
  ~FrameGuard() { ++trace->destroyed; }
};

Routine Child(Trace* t) {
  t->steps.push_back("child start");
  co_yield nullptr;
  t->steps.push_back("child end");
}

Routine Parent(Trace* t, std::shared_ptr<FlagOperation> op) {
  FrameGuard guard{t};
  t->steps.push_back("start");
  co_yield NextFrame{};
  t->steps.push_back("frame " + std::to_string(Time::frameCount()));
  co_yield WaitSeconds{0.3};
  t->steps.push_back("seconds " + std::to_string(Time::frameCount()));
  co_yield op;
  t->steps.push_back("op " + std::to_string(Time::frameCount()));
  co_yield Child(t);
  t->steps.push_back("after child " + std::to_string(Time::frameCount()));
}

// From frame f: NextFrame resumes in f+1, 0.3 s at 0.1 s a frame ends in f+4, and the flag set
// after f+6 is seen in f+7. The child starts in that same frame, and its end in f+8 resumes the
// parent without a further frame.
TEST_F(RoutineTest, EachYieldKindWaitsAsDocumented) {
  Trace t;
  auto op = std::make_shared<FlagOperation>();
  const auto f = Time::frameCount();
  RoutineHandle h = runner().Start(Parent(&t, op), &owner);
  ASSERT_TRUE(h);
  EXPECT_EQ(t.steps, std::vector<std::string>{"start"});  // first step runs at once
  loop.RunFrame();
  loop.RunFrames(3);
  loop.RunFrames(2);
  op->done = true;
  loop.RunFrame();
  loop.RunFrame();
  EXPECT_FALSE(runner().IsRunning(h));
  auto at = [&](int n) { return std::to_string(f + n); };
  EXPECT_EQ(t.steps,
            (std::vector<std::string>{"start", "frame " + at(1), "seconds " + at(4), "op " + at(7),
                                      "child start", "child end", "after child " + at(8)}));
  EXPECT_EQ(t.destroyed, 1);
}

Routine Forever(Trace* t) {
  FrameGuard guard{t};
  for (;;) {
    t->steps.push_back("tick");
    co_yield nullptr;
  }
}

TEST_F(RoutineTest, StoppedRoutineNeverResumesAndItsFrameIsDestroyed) {
  Trace a, b, c;
  RoutineHandle ha = runner().Start(Forever(&a), &owner);
  runner().Start(Forever(&b), &owner);
  int other = 0;
  runner().Start(Forever(&c), &other);
  loop.RunFrame();
  runner().Stop(ha);
  EXPECT_EQ(a.destroyed, 1);
  loop.RunFrame();
  runner().StopAll(&owner);
  loop.RunFrames(3);
  // The step run by Start counts too: a has that one and one frame, b has two frames, and c has
  // all five.
  EXPECT_EQ(a.steps.size(), 2u);
  EXPECT_EQ(b.steps.size(), 3u);
  EXPECT_EQ(b.destroyed, 1);
  EXPECT_EQ(c.steps.size(), 6u);  // other owners are untouched
  EXPECT_EQ(runner().RunningCount(&other), 1u);
  // The loop outlives this test, and a routine left running would go on writing to the local
  // Trace.
  runner().StopAll(&other);
}

Routine StopsItself(Trace* t, RoutineRunner* r, const void* owner) {
  FrameGuard guard{t};
  t->steps.push_back("one");
  co_yield nullptr;
  // The routine is executing here, so its frame can't be destroyed yet; that happens once it
  // reaches the next co_yield.
  r->StopAll(owner);
  t->steps.push_back("rest of the step runs");
  co_yield nullptr;
  t->steps.push_back("never");
}

TEST_F(RoutineTest, StoppingFromInsideEndsAfterTheCurrentStep) {
  Trace t;
  runner().Start(StopsItself(&t, &runner(), &owner), &owner);
  loop.RunFrames(3);
  EXPECT_EQ(t.steps, (std::vector<std::string>{"one", "rest of the step runs"}));
  EXPECT_EQ(t.destroyed, 1);
}

Routine FailsInChild(Trace* t) {
  FrameGuard guard{t};
  co_yield nullptr;
  struct Local {
    static Routine Bad() {
      co_yield nullptr;
      throw std::runtime_error("bad bundle");
    }
  };
  // The exception leaves the child a frame after it starts and ends the parent as well, without
  // resuming it after this line.
  co_yield Local::Bad();
  t->steps.push_back("never");
}

TEST_F(RoutineTest, FailureIsLoggedOnceAndEndsTheRoutine) {
  testing::LogCapture exceptions(LogType::Exception);
  Trace t;
  RoutineHandle h = runner().Start(FailsInChild(&t), &owner);
  loop.RunFrames(4);
  EXPECT_FALSE(runner().IsRunning(h));
  EXPECT_TRUE(t.steps.empty());
  EXPECT_EQ(t.destroyed, 1);
  ASSERT_EQ(exceptions.lines.size(), 1u);
  EXPECT_EQ(exceptions.lines[0], "routine failed: bad bundle");
}

Routine Done() { co_return; }

// With no co_yield the routine is over before Start returns, so there is nothing left to stop or
// count.
TEST_F(RoutineTest, RoutineFinishingInItsFirstStepGivesAnEmptyHandle) {
  EXPECT_FALSE(runner().Start(Done(), &owner));
  EXPECT_EQ(runner().RunningCount(&owner), 0u);
}

}  // namespace
}  // namespace velmor::engine

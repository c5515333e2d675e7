#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/RoutineRunner.h"
#include "engine/core/Time.h"
#include "engine/core/WallClock.h"
#include "engine/core/tests/LogCapture.h"

namespace velmor::engine {
namespace {

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop.UseFixedStep(0.1);
    Time::setTimeScale(1);
  }
  FrameLoop& loop = FrameLoop::Main();
};

Routine Recorder(std::vector<std::string>* order) {
  for (;;) {
    co_yield nullptr;
    order->push_back("routine");
  }
}

TEST_F(FrameLoopTest, UpdatePhaseRunsInDocumentedOrder) {
  std::vector<std::string> order;
  auto update = loop.AddPhaseHook(FrameLoop::Phase::Update, [&] { order.push_back("update"); });
  auto end = loop.AddPhaseHook(FrameLoop::Phase::EndOfFrame, [&] { order.push_back("end"); });
  loop.RunFrame();  // start from a clean frame boundary
  order.clear();

  loop.Queue().Post([&] { order.push_back("posted"); });
  loop.WhenTrue([] { return true; }, [&] { order.push_back("wait"); });
  loop.CallAfter(0, [&] { order.push_back("delay"); });
  RoutineHandle r = loop.Routines().Start(Recorder(&order), this);
  loop.RunFrame();
  EXPECT_EQ(order,
            (std::vector<std::string>{"posted", "update", "wait", "delay", "routine", "end"}));

  loop.Routines().Stop(r);
  loop.RemovePhaseHook(update);
  loop.RemovePhaseHook(end);
}

TEST_F(FrameLoopTest, TimeAdvancesByScaledFrameTime) {
  const double t0 = Time::time();
  const double u0 = Time::unscaledTime();
  const auto f0 = Time::frameCount();
  Time::setTimeScale(0.5);
  loop.RunFrames(4);
  EXPECT_EQ(Time::frameCount(), f0 + 4);
  EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.05);
  EXPECT_DOUBLE_EQ(Time::unscaledDeltaTime(), 0.1);
  EXPECT_NEAR(Time::time() - t0, 0.2, 1e-9);
  EXPECT_NEAR(Time::unscaledTime() - u0, 0.4, 1e-9);
  Time::setTimeScale(-3);
  EXPECT_EQ(Time::timeScale(), 0);
}

TEST_F(FrameLoopTest, WaitUntilIsTestedOncePerFrameFromTheNextFrame) {
  int tests = 0;
  bool fired = false;
  loop.WhenTrue([&] { return ++tests == 3; }, [&] { fired = true; });
  EXPECT_EQ(tests, 0);
  loop.RunFrames(2);
  EXPECT_EQ(tests, 2);
  EXPECT_FALSE(fired);
  loop.RunFrame();
  EXPECT_TRUE(fired);
  loop.RunFrames(2);
  EXPECT_EQ(tests, 3);  // dropped once it held
}

TEST_F(FrameLoopTest, DelayedCallCountsGameTimeNotFrames) {
  int calls = 0;
  loop.CallAfter(1.0, [&] { ++calls; });
  loop.RunFrames(9);
  EXPECT_EQ(calls, 0);
  loop.RunFrame();  // ten frames of 0.1 s: due despite floating-point sums
  EXPECT_EQ(calls, 1);

  Time::setTimeScale(0.5);
  loop.CallAfter(1.0, [&] { ++calls; });
  loop.RunFrames(19);
  EXPECT_EQ(calls, 1);
  loop.RunFrame();
  EXPECT_EQ(calls, 2);
}

TEST_F(FrameLoopTest, CancelledCallNeverRuns) {
  int calls = 0;
  auto id = loop.CallAfter(0.2, [&] { ++calls; });
  EXPECT_TRUE(loop.Cancel(id));
  EXPECT_FALSE(loop.Cancel(id));
  loop.RunFrames(5);
  EXPECT_EQ(calls, 0);
}

TEST_F(FrameLoopTest, ThrowingCallbacksAreLoggedAndTheFrameGoesOn) {
  testing::LogCapture exceptions(LogType::Exception);
  bool later = false;
  loop.CallAfter(0, [] { throw std::runtime_error("boom in delay"); });
  loop.WhenTrue([]() -> bool { throw std::runtime_error("boom in cond"); }, [] {});
  auto hook =
      loop.AddPhaseHook(FrameLoop::Phase::Update, [] { throw std::runtime_error("boom in hook"); });
  loop.Queue().Post([] { throw std::runtime_error("boom in post"); });
  loop.CallAfter(0, [&] { later = true; });
  loop.RunFrame();
  loop.RemovePhaseHook(hook);
  loop.RunFrame();
  EXPECT_TRUE(later);
  ASSERT_EQ(exceptions.lines.size(), 4u);
  for (const char* text : {"boom in delay", "boom in cond", "boom in hook", "boom in post"}) {
    int found = 0;
    for (const auto& line : exceptions.lines) found += line.find(text) != std::string::npos;
    EXPECT_EQ(found, 1) << text;
  }
}

TEST_F(FrameLoopTest, RunUntilReportsWhetherThePredicateHeld) {
  int n = 0;
  loop.CallAfter(0.25, [&] { n = 1; });
  EXPECT_TRUE(loop.RunUntil([&] { return n == 1; }, 10));
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 3));
}

TEST_F(FrameLoopTest, FixedClockWaitsForRealTimeWhileIoIsPending) {
  using Clock = std::chrono::steady_clock;
  loop.UseFixedStep(0.05);
  loop.RunFrame();

  // No I/O: frames don't wait for real time.
  auto start = Clock::now();
  loop.RunFrames(20);  // 1 s of frame time
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.9);

  // With I/O pending, 10 frames of 0.05 s take at least about 0.5 s of real time, and work
  // posted by the I/O thread meanwhile is handled.
  loop.Queue().BeginIo();
  bool delivered = false;
  std::thread io([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.Queue().Post([&] { delivered = true; });
  });
  start = Clock::now();
  loop.RunFrames(10);
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  io.join();
  loop.Queue().EndIo();
  EXPECT_GE(elapsed, 0.45);
  EXPECT_TRUE(delivered);
}

TEST_F(FrameLoopTest, RealClockFrameTimeFollowsElapsedTime) {
  loop.UseRealClock(20);
  loop.RunFrame();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  loop.RunFrame();
  EXPECT_GE(Time::unscaledDeltaTime(), 0.09);
  EXPECT_LE(Time::unscaledDeltaTime(), 1.0 / 3.0 + 1e-9);  // capped
  loop.RunFrame();                                         // capped frame rate: at least 1/20 s
  EXPECT_GE(Time::unscaledDeltaTime(), 0.045);
}

// With the real clock a frame's work starts as soon as the frame does and the frame ends on the
// beat of the frame rate, whether its work was short or long; a frame that asks to quit ends
// when its work does.
TEST(FrameLoopRealClock, FramesStartTheirWorkAtOnceAndEndOnTheBeat) {
  using Clock = std::chrono::steady_clock;
  FrameLoop loop;  // of its own: it is asked to quit
  const auto frame = std::chrono::milliseconds(250);  // 4 fps: wide margins for a loaded machine
  loop.UseRealClock(4);
  std::chrono::milliseconds work{0};
  bool quit = false;
  Clock::time_point workStarted;
  auto hook = loop.AddPhaseHook(FrameLoop::Phase::Update, [&] {
    workStarted = Clock::now();
    std::this_thread::sleep_for(work);
    if (quit) loop.RequestQuit();
  });
  loop.RunFrame();
  struct Case {
    int workMs;
    bool quit;
  };
  for (const Case c : {Case{100, false}, Case{0, false}, Case{60, false}, Case{10, true}}) {
    SCOPED_TRACE(::testing::Message() << c.workMs << " ms of work" << (c.quit ? ", quitting" : ""));
    work = std::chrono::milliseconds(c.workMs);
    quit = c.quit;
    const auto called = Clock::now();
    loop.RunFrame();
    const auto returned = Clock::now();
    EXPECT_LT(workStarted - called, frame / 2);
    if (c.quit) {
      EXPECT_LT(returned - called, frame / 2 + work);
    } else {
      EXPECT_GE(returned - workStarted, frame - std::chrono::milliseconds(5));
    }
  }
  loop.RemovePhaseHook(hook);
}

// A burst of posted work is spread over frames with the real clock, in the order it was posted;
// a fixed-step clock runs all of it in the next frame.
TEST_F(FrameLoopTest, RealClockSpreadsABurstOfPostedWorkOverFramesInOrder) {
  static constexpr int COUNT = 40;  // of 1 ms each: several times the longest a frame gives them
  for (const bool realClock : {true, false}) {
    SCOPED_TRACE(realClock ? "real clock" : "fixed step");
    if (realClock) {
      loop.UseRealClock(60);
    } else {
      loop.UseFixedStep(0.05);
    }
    loop.RunFrames(3);  // nothing posted: the next frame starts from the least time
    std::vector<int> ran;
    for (int i = 0; i < COUNT; ++i) {
      loop.Queue().Post([&ran, i] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ran.push_back(i);
      });
    }
    loop.RunFrame();
    if (!realClock) {
      EXPECT_EQ(ran.size(), static_cast<std::size_t>(COUNT));
      continue;
    }
    const std::size_t first = ran.size();
    EXPECT_GE(first, 1u);
    // The first frame after an idle one gives its posted work POSTED_WORK_MIN (1 ms), and a
    // frame never more than POSTED_WORK_MAX (8 ms).
    EXPECT_LE(first, 9u);
    loop.Queue().Post([&ran] { ran.push_back(COUNT); });  // posted after the burst
    int frames = 1;
    while (ran.size() < static_cast<std::size_t>(COUNT) + 1 && frames < 10 * COUNT) {
      loop.RunFrame();
      ++frames;
    }
    EXPECT_GT(frames, 2);
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(COUNT) + 1);
    for (int i = 0; i <= COUNT; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  }
  loop.UseFixedStep(0.1);
}

// A deadline already passed still runs one piece of work; what is left runs before what was
// posted meanwhile.
TEST(MainQueue, WorkLeftAtTheDeadlineStaysAheadOfWorkPostedMeanwhile) {
  MainQueue queue;
  std::vector<std::string> ran;
  for (const char* name : {"a", "b", "c"}) {
    queue.Post([&ran, &queue, name] {
      ran.push_back(name);
      if (ran.size() == 1) queue.Post([&ran] { ran.push_back("posted by a"); });
    });
  }
  using Clock = std::chrono::steady_clock;
  EXPECT_EQ(queue.RunPendingUntil(Clock::now() - std::chrono::seconds(1)), 1u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
  EXPECT_EQ(queue.RunPendingUntil(Clock::now() + std::chrono::hours(1)), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "posted by a"}));
  EXPECT_TRUE(queue.Empty());
}

// Work sees whether the deadline of the run that runs it has passed; a run inside a piece of
// work (one that waits) has its own, and the outer one's holds again after it.
TEST(MainQueue, WorkSeesWhetherItsRunsDeadlineHasPassed) {
  using Clock = std::chrono::steady_clock;
  MainQueue queue;
  std::vector<bool> seen;
  std::vector<bool> had;
  auto look = [&] {
    seen.push_back(queue.PastDeadline());
    had.push_back(queue.HasDeadline());
  };
  EXPECT_FALSE(queue.PastDeadline()) << "outside a run";
  EXPECT_FALSE(queue.HasDeadline()) << "outside a run";
  struct Case {
    const char* name;
    std::function<void()> run;
    bool past;
    bool has;
  };
  const std::vector<Case> cases = {
      {"passed", [&] { queue.RunPendingUntil(Clock::now() - std::chrono::seconds(1)); }, true,
       true},
      {"ahead", [&] { queue.RunPendingUntil(Clock::now() + std::chrono::hours(1)); }, false, true},
      {"no deadline", [&] { queue.RunPending(); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    had.clear();
    queue.Post(look);
    c.run();
    EXPECT_EQ(seen, std::vector<bool>{c.past});
    EXPECT_EQ(had, std::vector<bool>{c.has});
    EXPECT_FALSE(queue.PastDeadline()) << "after the run";
    EXPECT_FALSE(queue.HasDeadline()) << "after the run";
  }
  had.clear();
  seen.clear();
  queue.Post([&] {
    queue.Post(look);
    queue.RunPending();
    look();
  });
  queue.RunPendingUntil(Clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(had, (std::vector<bool>{false, true}));
  EXPECT_FALSE(queue.PastDeadline());
}

TEST(WallClock, OffsetShiftsNow) {
  using namespace std::chrono;
  auto before = WallClock::Now();
  WallClock::SetOffset(hours(24));
  auto shifted = WallClock::Now();
  WallClock::SetOffset({});
  EXPECT_GE(shifted - before, hours(24));
  EXPECT_LT(shifted - before, hours(25));
}

}  // namespace
}  // namespace velmor::engine

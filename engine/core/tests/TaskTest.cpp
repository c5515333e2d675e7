/*
 * Checks Task coroutines and the things they can await: frames, game-time delays, conditions,
 * operations and other tasks. A task runs at once up to its first real suspension, and after that
 * the tests move it on by running frames of the shared main loop at 0.1 s each. A failure is kept
 * in the task until it is awaited or its result is read; if neither happens, it is logged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Awaiters.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Task.h"
#include "engine/core/Time.h"
#include "engine/core/tests/LogCapture.h"

namespace velmor::engine {
namespace {

class FlagOperation : public AsyncOperation {
 public:
  bool IsDone() const override { return done; }
  bool done = false;
};

class TaskTest : public ::testing::Test {
 protected:
  // The main loop and the time scale outlive a test, so both are set again here;
  // DelayCountsGameTime, for one, leaves the scale at 0.5.
  void SetUp() override {
    loop.UseFixedStep(0.1);
    Time::setTimeScale(1);
  }
  FrameLoop& loop = FrameLoop::Main();
};

Task<int> Immediate(int v) { co_return v; }

// With frames at 0 the loop body never runs, and the task is finished when the call returns.
Task<int> AfterFrames(int frames, int v) {
  for (int i = 0; i < frames; ++i) co_await NextFrame();
  co_return v;
}

Task<int> FailsAfterAFrame(std::string message) {
  co_await NextFrame();
  throw std::runtime_error(message);
  co_return 0;
}

Task<void> Steps(std::vector<std::string>* log) {
  log->push_back("before");
  co_await NextFrame();
  log->push_back("after");
}

TEST_F(TaskTest, StartsEagerlyAndRunsToTheFirstSuspension) {
  std::vector<std::string> log;
  Task<void> t = Steps(&log);
  EXPECT_EQ(log, std::vector<std::string>{"before"});
  EXPECT_FALSE(t.IsDone());
  loop.RunFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(t.IsDone());
  EXPECT_NO_THROW(t.Result());
}

// The first await finds a finished task and goes straight on, so progress is 1 before Sum returns.
// The second needs two frames, after which the result is 1 + 10 = 11.
Task<int> Sum(int* progress) {
  Task<int> a = Immediate(1);
  int x = co_await a;
  *progress = 1;
  Task<int> b = AfterFrames(2, 10);
  int y = co_await b;
  *progress = 2;
  co_return x + y;
}

TEST_F(TaskTest, AwaitingATaskDeliversItsResult) {
  int progress = 0;
  Task<int> t = Sum(&progress);
  EXPECT_EQ(progress, 1);  // an already finished task continues synchronously
  loop.RunFrames(2);
  ASSERT_TRUE(t.IsDone());
  EXPECT_EQ(progress, 2);
  EXPECT_EQ(t.Result(), 11);
}

Task<std::string> Catches() {
  Task<int> failing = FailsAfterAFrame("disk full");
  try {
    // Awaiting rethrows the failure here and also counts as observing it, so nothing is logged
    // when failing is destroyed.
    co_await failing;
  } catch (const std::runtime_error& e) {
    co_return std::string("caught ") + e.what();
  }
  co_return "nothing";
}

TEST_F(TaskTest, FailurePropagatesToTheAwaiterAndIsNotReportedAsUnobserved) {
  testing::LogCapture exceptions(LogType::Exception);
  {
    Task<std::string> t = Catches();
    loop.RunFrames(2);
    ASSERT_TRUE(t.IsDone());
    EXPECT_EQ(t.Result(), "caught disk full");
  }
  EXPECT_TRUE(exceptions.lines.empty());
}

TEST_F(TaskTest, DroppedTaskRunsToItsEndAndItsFailureIsLoggedOnce) {
  testing::LogCapture exceptions(LogType::Exception);
  int finished = 0;
  struct Local {
    static Task<void> Run(int* finished) {
      co_await Delay(300);
      ++*finished;
      throw std::runtime_error("lost connection");
    }
  };
  // The coroutine keeps running without its Task and writes through the pointer later, so finished
  // must live until then. The 300 ms delay takes three frames of 0.1 s: not over after two, over
  // within the next three.
  Local::Run(&finished);  // nobody keeps the Task
  loop.RunFrames(2);
  EXPECT_EQ(finished, 0);
  loop.RunFrames(3);
  EXPECT_EQ(finished, 1);
  ASSERT_EQ(exceptions.lines.size(), 1u);
  EXPECT_EQ(exceptions.lines[0], "unobserved task failure: lost connection");
}

TEST_F(TaskTest, HeldButNeverObservedFailureIsLoggedWhenTheTaskGoes) {
  testing::LogCapture exceptions(LogType::Exception);
  {
    Task<int> t = FailsAfterAFrame("kept");
    loop.RunFrame();
    // Asking IsFaulted does not count as observing the failure. The log line comes only when t is
    // destroyed at the end of the block.
    EXPECT_TRUE(t.IsFaulted());
    EXPECT_TRUE(exceptions.lines.empty());
  }
  ASSERT_EQ(exceptions.lines.size(), 1u);
  EXPECT_EQ(exceptions.lines[0], "unobserved task failure: kept");

  // Reading the result observes the failure: nothing more is logged.
  {
    Task<int> t = FailsAfterAFrame("read");
    loop.RunFrame();
    EXPECT_THROW(t.Result(), std::runtime_error);
  }
  EXPECT_EQ(exceptions.lines.size(), 1u);
}

TEST_F(TaskTest, ResultOfAnUnfinishedTaskIsALogicError) {
  Task<int> t = AfterFrames(1, 5);
  // Asking too early throws instead of waiting and does the task no harm: it still delivers 5 one
  // frame later.
  EXPECT_THROW(t.Result(), std::logic_error);
  loop.RunFrame();
  EXPECT_EQ(t.Result(), 5);
}

Task<int> CountWaitTests(int* tests, int target) {
  // The condition is copied into the wait with its pointer, so the counter must outlive the task.
  co_await WaitUntil([=] { return ++*tests >= target; });
  co_return Time::frameCount();
}

TEST_F(TaskTest, WaitUntilChecksAtOnceThenOncePerFrame) {
  int tests = 0;
  const auto f0 = Time::frameCount();
  Task<int> t = CountWaitTests(&tests, 4);
  EXPECT_EQ(tests, 1);
  loop.RunFrames(3);
  EXPECT_EQ(tests, 4);
  ASSERT_TRUE(t.IsDone());
  // The first test happens in the call itself, so the fourth falls in the third frame.
  EXPECT_EQ(t.Result(), f0 + 3);

  int immediate = 0;
  Task<int> ready = CountWaitTests(&immediate, 1);
  EXPECT_TRUE(ready.IsDone());  // already true: no frame needed
}

Task<void> ThrowingCondition() {
  // The check made at once throws inside the await, so the task has already failed when the call
  // returns, with no frame run.
  co_await WaitUntil([]() -> bool { throw std::runtime_error("bad condition"); });
}

TEST_F(TaskTest, ThrowingWaitConditionFailsTheAwaitingTask) {
  Task<void> t = ThrowingCondition();
  ASSERT_TRUE(t.IsDone());
  EXPECT_THROW(t.Result(), std::runtime_error);
}

Task<double> DelayFor(std::int64_t ms) {
  const double start = Time::time();
  co_await Delay(ms);
  co_return Time::time() - start;
}

TEST_F(TaskTest, DelayCountsGameTime) {
  Time::setTimeScale(0.5);
  Task<double> t = DelayFor(500);  // 10 frames of 0.05 s
  // Nine frames of 0.05 s make 0.45 s of game time, short of the 0.5 s asked for, though 0.9 s of
  // unscaled time has passed.
  loop.RunFrames(9);
  EXPECT_FALSE(t.IsDone());
  loop.RunFrame();
  ASSERT_TRUE(t.IsDone());
  EXPECT_NEAR(t.Result(), 0.5, 1e-9);

  Task<double> zero = DelayFor(0);
  EXPECT_FALSE(zero.IsDone());  // still yields to the next frame
  loop.RunFrame();
  EXPECT_TRUE(zero.IsDone());
}

// The task holds only a pointer, so the operation must outlive the wait.
Task<int> AwaitByReference(FlagOperation* op) {
  co_await *op;
  co_return Time::frameCount();
}

// The parameter lives in the coroutine frame and so shares ownership for as long as the task
// waits.
Task<int> AwaitShared(std::shared_ptr<FlagOperation> op) {
  co_await op;
  co_return Time::frameCount();
}

TEST_F(TaskTest, AwaitingAnOperationResumesInTheFirstFrameThatSeesItDone) {
  FlagOperation byRef;
  auto shared = std::make_shared<FlagOperation>();
  Task<int> a = AwaitByReference(&byRef);
  Task<int> b = AwaitShared(shared);
  std::weak_ptr<FlagOperation> watch = shared;
  // After the reset below, the test reaches the operation only through this pointer, which is
  // valid just while the task still holds it.
  FlagOperation* raw = shared.get();
  shared.reset();
  EXPECT_FALSE(watch.expired());  // the waiting task keeps it alive
  loop.RunFrames(2);
  EXPECT_FALSE(a.IsDone());
  byRef.done = true;
  raw->done = true;
  // Read after both flags are set, so f + 1 is the first frame that can see them.
  const auto f = Time::frameCount();
  loop.RunFrame();
  ASSERT_TRUE(a.IsDone() && b.IsDone());
  EXPECT_EQ(a.Result(), f + 1);
  EXPECT_EQ(b.Result(), f + 1);

  FlagOperation already;
  already.done = true;
  // An operation that is already done does not suspend the task, so no frame is needed.
  EXPECT_TRUE(AwaitByReference(&already).IsDone());
}

}  // namespace
}  // namespace velmor::engine

/*
 * Checks, on Linux other than Android, how a thread's scheduling changes when it becomes the frame
 * thread, directly or by putting a loop on the real clock. Scheduling snapshots are taken on the
 * threads concerned and compared after the joins. Where the kernel refuses the change or reports
 * no slice, the tests skip.
 */
#include "engine/core/FrameThread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "engine/core/FrameLoop.h"

#if defined(__linux__) && !defined(__ANDROID__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/core/SchedAttr.h"
#endif

namespace velmor::engine {
namespace {

#if defined(__linux__) && !defined(__ANDROID__)
struct Scheduling {
  int nice = 0;
  std::uint64_t sliceNs = 0;  // 0 from a kernel without slices of choice
};

Scheduling OfThisThread() {
  // If the query fails the result stays all zero, which the tests then treat like a kernel without
  // slices.
  SchedAttr attr;
  Scheduling s;
  if (GetThisThreadSchedAttr(attr)) {
    s.nice = attr.sched_nice;
    s.sliceNs = attr.sched_runtime;
  }
  return s;
}

TEST(FrameThreadTest, TheFrameThreadAsksForShortSlicesThatThreadsItStartsDoNotInherit) {
  const Scheduling starter = OfThisThread();
  bool took = false;
  int error = 0;
  Scheduling before, after, started;
  std::thread frameThread([&] {
    // A nice value of its own, which the request must keep.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), starter.nice + 1);
    // Taken after the nice value was raised, so a later difference comes from the request alone.
    before = OfThisThread();
    took = BecomeFrameThread();
    // errno belongs to the thread and later calls may overwrite it, so it is saved here before
    // anything else runs.
    error = errno;
    after = OfThisThread();
    std::thread worker([&] { started = OfThisThread(); });
    worker.join();
  });
  frameThread.join();
  if (!took && (error == EPERM || error == ENOSYS)) {
    GTEST_SKIP() << "this machine does not let a thread change its scheduling (errno " << error
                 << ")";
  }
  ASSERT_TRUE(took) << "errno " << error;
  EXPECT_EQ(after.nice, before.nice);
  EXPECT_EQ(started.nice, before.nice);
  // Only the calling thread changes.
  EXPECT_EQ(OfThisThread().sliceNs, starter.sliceNs);
  if (after.sliceNs == 0) GTEST_SKIP() << "this kernel has no slices of choice";
  EXPECT_EQ(after.sliceNs, 500'000u);
  EXPECT_NE(started.sliceNs, after.sliceNs);
  // The worker was started after the request, yet has the slice its starter had before it.
  EXPECT_EQ(started.sliceNs, before.sliceNs);
}

// The thread that puts a loop on the real clock is the one that runs its frames.
TEST(FrameThreadTest, ALoopOnTheRealClockMakesItsThreadTheFrameThread) {
  Scheduling before, realClock;
  std::thread runner([&] {
    before = OfThisThread();
    FrameLoop loop;
    loop.UseFixedStep(0.02);
    EXPECT_EQ(OfThisThread().sliceNs, before.sliceNs);
    loop.UseRealClock(60);
    realClock = OfThisThread();
  });
  runner.join();
  if (before.sliceNs == 0) GTEST_SKIP() << "this kernel has no slices of choice";
  EXPECT_EQ(realClock.sliceNs, 500'000u);
}
#endif

}  // namespace
}  // namespace velmor::engine

#include "engine/core/FrameThread.h"

#if defined(__linux__) && !defined(__ANDROID__)
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace velmor::engine {

#if defined(__linux__) && !defined(__ANDROID__)
namespace {

// The kernel's struct sched_attr (linux/sched/types.h), which glibc 2.36 does not declare.
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t sched_policy;
  std::uint64_t sched_flags;
  std::int32_t sched_nice;
  std::uint32_t sched_priority;
  std::uint64_t sched_runtime;
  std::uint64_t sched_deadline;
  std::uint64_t sched_period;
};

constexpr std::uint64_t RESET_ON_FORK = 0x01;  // SCHED_FLAG_RESET_ON_FORK

}  // namespace

bool BecomeFrameThread() {
  SchedAttr attr{};
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return false;
  // Only a thread of the ordinary policy asks: one that runs in real time or as idle work was
  // made so on purpose.
  if (attr.sched_policy != SCHED_OTHER) return false;
  attr.size = sizeof attr;
  attr.sched_flags = RESET_ON_FORK;
  // sched_nice is what the thread has now: unchanged.
  attr.sched_runtime = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(FRAME_SLICE).count());
  return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

#else

bool BecomeFrameThread() { return false; }

#endif

}  // namespace velmor::engine

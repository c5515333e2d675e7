#include "engine/core/FrameThread.h"

#if defined(__linux__) && !defined(__ANDROID__)
#include <sched.h>

#include <cstdint>

#include "engine/core/SchedAttr.h"
#endif

namespace velmor::engine {

#if defined(__linux__) && !defined(__ANDROID__)
namespace {

constexpr std::uint64_t RESET_ON_FORK = 0x01;  // SCHED_FLAG_RESET_ON_FORK

}  // namespace

bool BecomeFrameThread() {
  SchedAttr attr;
  if (!GetThisThreadSchedAttr(attr)) return false;
  // Only a thread of the ordinary policy asks: one that runs in real time or as idle work was
  // made so on purpose.
  if (attr.sched_policy != SCHED_OTHER) return false;
  attr.sched_flags = RESET_ON_FORK;
  // sched_nice is what the thread has now: unchanged.
  attr.sched_runtime = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(FRAME_SLICE).count());
  return SetThisThreadSchedAttr(attr);
}

#else

bool BecomeFrameThread() { return false; }

#endif

}  // namespace velmor::engine

#pragma once
// The kernel's struct sched_attr (linux/sched/types.h), which glibc 2.36 does not declare, and
// the calls that read and set it for the calling thread. Linux only.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace velmor::engine {

struct SchedAttr {
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t sched_policy = 0;
  std::uint64_t sched_flags = 0;
  std::int32_t sched_nice = 0;
  std::uint32_t sched_priority = 0;
  std::uint64_t sched_runtime = 0;  // the slice asked for (ns); 0 from a kernel without them
  std::uint64_t sched_deadline = 0;
  std::uint64_t sched_period = 0;
};

inline bool GetThisThreadSchedAttr(SchedAttr& attr) {
  return ::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0;
}

inline bool SetThisThreadSchedAttr(SchedAttr& attr) {
  attr.size = sizeof attr;
  return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace velmor::engine

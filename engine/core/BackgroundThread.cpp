#include "engine/core/BackgroundThread.h"

#include <pthread.h>

#include <cerrno>
#include <string>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace velmor::engine {

void BecomeBackgroundThread(const char* name) {
  const std::string shortName = std::string(name).substr(0, 15);
#if defined(__linux__)
  pthread_setname_np(pthread_self(), shortName.c_str());
  // On Linux the nice value belongs to the thread named by its id, not to the process.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0) ::setpriority(PRIO_PROCESS, tid, now + BACKGROUND_NICE);
#elif defined(__APPLE__)
  pthread_setname_np(shortName.c_str());
#else
  (void)shortName;
#endif
}

}  // namespace velmor::engine

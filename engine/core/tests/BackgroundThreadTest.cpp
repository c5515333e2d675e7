/*
 * Checks on Linux that BecomeBackgroundThread changes the name and nice value of its calling
 * thread and leaves the starter alone, reading both back from the kernel by thread id. Elsewhere
 * no test is compiled.
 */
#include "engine/core/BackgroundThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace velmor::engine {
namespace {

#if defined(__linux__)
int ThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

int NiceOf(int tid) { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }

std::string NameOf(int tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(BackgroundThreadTest, TheThreadIsNamedAndGetsALowerPriorityThanItsStarter) {
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {"velmor-commit", "velmor-commit"},
      // The kernel keeps 15 characters.
      {"velmor-a-much-longer-name", "velmor-a-much-l"},
  };
  const int starter = ThreadId();
  const int starterNice = NiceOf(starter);
  const std::string starterName = NameOf(starter);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int nice = 0;
    std::string name;
    // A new thread starts with its starter's nice value, so a fresh one for each case keeps the
    // increases from adding up.
    std::thread worker([&] {
      BecomeBackgroundThread(c.name);
      nice = NiceOf(ThreadId());
      name = NameOf(ThreadId());
    });
    worker.join();
    EXPECT_EQ(name, c.shown);
    // Linux caps nice at 19, so a starter already close to it gives 19 and not the full sum.
    EXPECT_EQ(nice, std::min(starterNice + BACKGROUND_NICE, 19));
  }
  // Only the calling thread changes.
  EXPECT_EQ(NiceOf(starter), starterNice);
  EXPECT_EQ(NameOf(starter), starterName);
}
#endif

}  // namespace
}  // namespace velmor::engine

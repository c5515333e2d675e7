#include "engine/content/runtime/BundleCommitter.h"

#include "engine/core/BackgroundThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace velmor::engine::content {
namespace {

#if defined(__linux__)
// The nice value of the process's thread of that name, or nothing while there is none.
std::optional<int> NiceOfThreadNamed(const std::string& wanted) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    if (name != wanted) continue;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename())));
  }
  return std::nullopt;
}

// Its flushes must not keep the main loop's thread off a core when a frame is due.
TEST(BundleCommitterTest, CommitsOnANamedThreadOfLowerPriority) {
  const int mine = ::getpriority(PRIO_PROCESS, 0);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("velmor_commit_priority_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    BundleCommitter committer(dir.string(), [] {}, nullptr);
    std::optional<int> nice;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(nice = NiceOfThreadNamed("velmor-commit")) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(nice.has_value()) << "no thread named velmor-commit";
    EXPECT_EQ(*nice, std::min(mine + BACKGROUND_NICE, 19));
  }
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace velmor::engine::content

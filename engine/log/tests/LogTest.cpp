/*
 * Exercises the log's hooks, file rotation and failure to open a file, against the real
 * process-wide log state. Because that state outlasts a test, each hook is removed by the test
 * that added it and the file tests end by switching the file off.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/log/Log.h"

using velmor::engine::Log;
using velmor::engine::LogType;

TEST(LogHook, CalledOnTheLoggingThreadWithTextAndType) {
  std::mutex m;
  std::vector<std::tuple<std::string, LogType, std::thread::id>> seen;
  auto id = Log::AddHook([&](const std::string& c, const std::string&, LogType t) {
    std::lock_guard<std::mutex> lock(m);
    seen.emplace_back(c, t, std::this_thread::get_id());
  });
  std::thread::id other;
  std::thread t([&] {
    other = std::this_thread::get_id();
    Log::Error("from another thread");
  });
  // Joining before the next line fixes the order of seen and makes other readable here.
  t.join();
  Log::Warning("main");
  Log::RemoveHook(id);
  Log::Info("after removal");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::get<0>(seen[0]), "from another thread");
  EXPECT_EQ(std::get<1>(seen[0]), LogType::Error);
  EXPECT_EQ(std::get<2>(seen[0]), other);
  EXPECT_EQ(std::get<1>(seen[1]), LogType::Warning);
}

TEST(LogHook, AddAndRemoveWhileOtherThreadsLog) {
  Log::SetConsole(Log::Console::None);
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> loggers;
  for (int i = 0; i < 3; ++i) {
    loggers.emplace_back([&] {
      while (!stop) Log::Info("spin");
    });
  }
  for (int i = 0; i < 200; ++i) {
    // The count is not checked, since a logger may or may not run in the short time a hook is
    // registered; the test is about surviving the race.
    auto id = Log::AddHook([&](const std::string&, const std::string&, LogType) { ++calls; });
    Log::RemoveHook(id);
  }
  stop = true;
  // A logger may still call a removed hook from its snapshot, so the threads must end before calls
  // goes out of scope.
  for (auto& t : loggers) t.join();
  SUCCEED();
}

TEST(LogHook, ThrowingCallbackDoesNotStopOthers) {
  int second = 0;
  auto a = Log::AddHook([](const std::string&, const std::string&, LogType) {
    throw std::runtime_error("bad hook");
  });
  auto b = Log::AddHook([&](const std::string&, const std::string&, LogType) { ++second; });
  Log::Info("x");
  Log::RemoveHook(a);
  Log::RemoveHook(b);
  EXPECT_EQ(second, 1);
}

TEST(LogFile, RotatesAtTheSizeLimitKeepingThreeOldFiles) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::path(testing::TempDir()) / ("log_rotate_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "player.log";
  Log::SetConsole(Log::Console::None);
  Log::SetFile(file.string());
  // Enough for four rotations: the oldest old file must go.
  const std::string line(64 * 1024, 'x');
  // Four times 10 MiB in 64 KiB lines is 640, plus 8 makes 648. The time and level prefix lets
  // only 159 lines fit in a file, so four full files take 636 and the last 12 go to the current
  // one.
  const std::size_t lines = (Log::FILE_MAX_BYTES * 4) / line.size() + 8;
  for (std::size_t i = 0; i < lines; ++i) Log::Info(line);
  // Closing the file flushes it; information lines alone do not, so the sizes read below could
  // otherwise fall short.
  Log::SetFile("");
  Log::SetConsole(Log::Console::All);

  EXPECT_LE(fs::file_size(file), Log::FILE_MAX_BYTES);
  for (const char* old : {"player.1.log", "player.2.log", "player.3.log"}) {
    ASSERT_TRUE(fs::exists(dir / old)) << old;
    EXPECT_LE(fs::file_size(dir / old), Log::FILE_MAX_BYTES) << old;
    EXPECT_GT(fs::file_size(dir / old), Log::FILE_MAX_BYTES / 2) << old;
  }
  EXPECT_FALSE(fs::exists(dir / "player.4.log"));
  fs::remove_all(dir);
}

TEST(LogFile, AFileThatCannotBeOpenedThrows) {
  // No folder can be created under /proc, so opening fails whatever rights the test runs with.
  EXPECT_ANY_THROW(Log::SetFile("/proc/velmor-no-such-dir/player.log"));
  Log::SetFile("");
}

#include <gtest/gtest.h>

#include <atomic>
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
    auto id = Log::AddHook([&](const std::string&, const std::string&, LogType) { ++calls; });
    Log::RemoveHook(id);
  }
  stop = true;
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

#pragma once
// Counts the bytes that arrive in the content caches while the launcher downloads: a sampler
// thread sums the file sizes below the watched folders a few times a second (it touches no
// scene or view state), so the screen can show bytes and speed without reaching into the
// launcher's private download handle.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmor::player {

class ByteMeter {
 public:
  explicit ByteMeter(std::vector<std::string> folders, int intervalMs = 200);
  ~ByteMeter();
  ByteMeter(const ByteMeter&) = delete;
  ByteMeter& operator=(const ByteMeter&) = delete;

  // Bytes added below the folders since the meter started (never negative: a file removed
  // and fetched again counts again only above what was there at the start).
  std::int64_t Fetched() const { return fetched_.load(); }
  // Fetched() measured right now rather than at the last sample.
  std::int64_t MeasureNow();
  // Bytes per second over the last second or so; 0 while nothing moves.
  double Speed() const { return speed_.load(); }

  // The sum of the sizes of the regular files below the folders.
  static std::int64_t SizeBelow(const std::vector<std::string>& folders);

 private:
  void Run();

  std::vector<std::string> folders_;
  int intervalMs_;
  std::int64_t baseline_ = 0;
  std::atomic<std::int64_t> highest_{0};
  std::atomic<std::int64_t> fetched_{0};
  std::atomic<double> speed_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace velmor::player

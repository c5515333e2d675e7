/*
 * Measures how far the total size of the files below the watched folders has risen above the total
 * taken at construction. A background loop repeats the measurement and derives a speed from a
 * sliding window of samples. MeasureNow can also be called from outside that loop, so results pass
 * through atomics and the mutex guards only the stop flag.
 */
#include "apps/player/ByteMeter.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <utility>

namespace velmor::player {

namespace fs = std::filesystem;

ByteMeter::ByteMeter(std::vector<std::string> folders, int intervalMs)
    : folders_(std::move(folders)), intervalMs_(intervalMs) {
  // The baseline must be complete before the thread starts, since MeasureNow reads it without a
  // lock.
  baseline_ = SizeBelow(folders_);
  thread_ = std::thread([this] { Run(); });
}

ByteMeter::~ByteMeter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::int64_t ByteMeter::SizeBelow(const std::vector<std::string>& folders) {
  std::int64_t total = 0;
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code sizeError;
      if (it->is_regular_file(sizeError)) {
        const std::uintmax_t size = it->file_size(sizeError);
        if (!sizeError) total += static_cast<std::int64_t>(size);
      }
    }
  }
  return total;
}

std::int64_t ByteMeter::MeasureNow() {
  const std::int64_t now = SizeBelow(folders_) - baseline_;
  std::int64_t seen = highest_.load();
  // A failed exchange reloads seen, so the loop ends once another thread has stored a value at
  // least as high.
  while (now > seen && !highest_.compare_exchange_weak(seen, now)) {
  }
  fetched_ = highest_.load();
  return fetched_.load();
}

void ByteMeter::Run() {
  using Clock = std::chrono::steady_clock;
  std::deque<std::pair<Clock::time_point, std::int64_t>> window;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stop_; });
    if (stop_) break;
    // Scanning unlocked lets the destructor set stop_ meanwhile; its join still waits for the
    // scan.
    lock.unlock();
    // A verified bundle renamed into place or a removed .part can make the sum dip for a
    // moment; the count only moves forward.
    const std::int64_t highest = MeasureNow();
    const Clock::time_point t = Clock::now();
    window.emplace_back(t, highest);
    // With samples every 200 ms, the one at 0 is dropped at 1400 and the one at 200 stays, giving
    // a 1200 ms span; two samples remain even when scans are slow.
    while (window.size() > 2 && t - window.front().first > std::chrono::milliseconds(1200)) {
      window.pop_front();
    }
    const double seconds = std::chrono::duration<double>(t - window.front().first).count();
    speed_ = seconds > 0 ? static_cast<double>(highest - window.front().second) / seconds : 0.0;
    lock.lock();
  }
}

}  // namespace velmor::player

/*
 * Swaps the shared queue out under the lock and runs that batch unlocked, so work may post more,
 * or run the queue again, without deadlock. The deadline in force is a member, saved and restored
 * around each run, and is read without the lock.
 */
#include "engine/core/MainQueue.h"

#include <exception>
#include <utility>

#include "engine/log/Log.h"

namespace velmor::engine {

void MainQueue::Post(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(work));
}

void MainQueue::RunOne(std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    Log::Exception(std::string("posted work failed: ") + e.what());
  } catch (...) {
    Log::Exception("posted work failed with an unknown exception");
  }
}

std::size_t MainQueue::RunPending() {
  return RunPendingUntil(std::chrono::steady_clock::time_point::max());
}

std::size_t MainQueue::RunPendingUntil(std::chrono::steady_clock::time_point deadline) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  std::size_t ran = 0;
  const auto outer = deadline_;  // work may run the queue itself while it waits
  deadline_ = deadline;
  while (!batch.empty()) {
    // RunOne catches what the work throws; an escape here would skip restoring deadline_ and lose
    // the rest of the batch.
    RunOne(batch.front());
    batch.pop_front();  // what it holds goes within the time it was given too
    ++ran;
    if (PastDeadline()) break;
  }
  deadline_ = outer;
  if (!batch.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With C left over and D posted during the run, batch becomes C, D before it is swapped back
    // in.
    for (auto& work : queue_) batch.push_back(std::move(work));
    queue_.swap(batch);
  }
  return ran;
}

bool MainQueue::PastDeadline() const {
  return HasDeadline() && std::chrono::steady_clock::now() >= deadline_;
}

bool MainQueue::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty();
}

}  // namespace velmor::engine

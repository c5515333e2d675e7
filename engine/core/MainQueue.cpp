#include "engine/core/MainQueue.h"

#include <exception>
#include <utility>

#include "engine/log/Log.h"

namespace velmor::engine {

void MainQueue::Post(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(work));
}

std::size_t MainQueue::RunPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  for (auto& work : batch) {
    try {
      work();
    } catch (const std::exception& e) {
      Log::Exception(std::string("posted work failed: ") + e.what());
    } catch (...) {
      Log::Exception("posted work failed with an unknown exception");
    }
  }
  return batch.size();
}

bool MainQueue::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty();
}

}  // namespace velmor::engine

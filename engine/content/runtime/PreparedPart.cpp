/*
 * Passes one descriptor from the opening thread to the transfer's thread through a state that only
 * moves forward: Queued, Opening, Ready, Done, or straight from Queued to Done when Take or
 * Abandon comes first, which makes a later Open return early.
 */
#include "engine/content/runtime/PreparedPart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmor::engine::content {

PreparedPart::~PreparedPart() {
  if (state_ == State::Ready && fd_ >= 0) ::close(fd_);
}

std::optional<int> PreparedPart::Take(int& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == State::Queued) {
    state_ = State::Done;
    return std::nullopt;
  }
  ready_.wait(lock, [this] { return state_ != State::Opening; });
  if (state_ != State::Ready) return std::nullopt;
  state_ = State::Done;
  error = error_;
  return std::exchange(fd_, -1);
}

bool PreparedPart::Abandon() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == State::Queued) {
    state_ = State::Done;
    return false;
  }
  ready_.wait(lock, [this] { return state_ != State::Opening; });
  if (state_ != State::Ready) return false;
  state_ = State::Done;
  // The open failed, so there is no new file for the caller to remove.
  if (fd_ < 0) return false;
  ::close(std::exchange(fd_, -1));
  return true;
}

void PreparedPart::Open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Queued) return;
    state_ = State::Opening;
  }
  // Opened without the lock held: Take and Abandon can then see Opening and wait on ready_.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int error = fd < 0 ? errno : 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    error_ = error;
    state_ = State::Ready;
  }
  ready_.notify_all();
}

}  // namespace velmor::engine::content

#pragma once
// A thread-safe queue of work for the main loop, and the count of real I/O in flight.
//
// Any thread may Post; the frame loop runs what was posted, in order, at the start of each
// frame's update phase (with the real clock, for as long as FrameLoop gives it). Work that
// throws is logged and goes no further.
// While real I/O is pending (BeginIo without EndIo), a fixed-step test clock must not run ahead
// of real time: the frame loop reads PendingIo.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace velmor::engine {

class MainQueue {
 public:
  void Post(std::function<void()> work);
  // Runs the work posted so far (not what that work posts in turn). Returns how many ran.
  std::size_t RunPending();
  // The same, until `deadline` has passed: it is looked at after each piece of work, so at least
  // one runs. What is left stays queued ahead of the work posted meanwhile. Returns how many ran.
  std::size_t RunPendingUntil(std::chrono::steady_clock::time_point deadline);
  // For work that runs while RunPendingUntil runs it (on the main thread): whether that run's
  // deadline has passed. Work that does many things in one piece stops there and posts the
  // rest. False outside such a run and while RunPending runs.
  bool PastDeadline() const;
  // Whether the work running now was given a deadline (RunPendingUntil with a finite one).
  bool HasDeadline() const {
    return deadline_ != std::chrono::steady_clock::time_point::max();
  }
  bool Empty() const;

  void BeginIo() { pendingIo_.fetch_add(1); }
  void EndIo() { pendingIo_.fetch_sub(1); }
  int PendingIo() const { return pendingIo_.load(); }

 private:
  static void RunOne(std::function<void()>& work);

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::atomic<int> pendingIo_{0};
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace velmor::engine

#pragma once
// What tasks can co_await besides another Task: NextFrame(), Delay(ms), WaitUntil(cond), and any
// AsyncOperation (by reference, or by shared_ptr which keeps it alive while waiting).
// All of them resume in the update phase of a later frame of FrameLoop::Main().

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Coroutine.h"

namespace velmor::engine {

// Resumes in the next frame. Also what a Routine yields to wait one frame (co_yield NextFrame{}).
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(coro::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

class DelayAwaiter {
 public:
  explicit DelayAwaiter(std::int64_t ms) : ms_(ms) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(coro::coroutine_handle<> h) const;
  void await_resume() const noexcept {}

 private:
  std::int64_t ms_;
};

// Waits `ms` milliseconds of game time (summed scaled frame time); always at least one frame.
inline DelayAwaiter Delay(std::int64_t ms) { return DelayAwaiter(ms); }

class WaitUntilAwaiter {
 public:
  explicit WaitUntilAwaiter(std::function<bool()> cond) : cond_(std::move(cond)) {}
  // Already true: no suspension.
  bool await_ready();
  void await_suspend(coro::coroutine_handle<> h);
  // Rethrows what cond threw.
  void await_resume();

 private:
  std::function<bool()> cond_;
  std::exception_ptr error_;
};

// Continues at once when cond() already holds, otherwise tests it once per frame in the update
// phase and resumes in the first frame where it holds. If cond throws, the awaiting task gets it.
inline WaitUntilAwaiter WaitUntil(std::function<bool()> cond) {
  return WaitUntilAwaiter(std::move(cond));
}

class OperationAwaiter {
 public:
  // keepAlive may be empty when the caller owns the operation.
  OperationAwaiter(const AsyncOperation& op, std::shared_ptr<const AsyncOperation> keepAlive)
      : op_(&op), keepAlive_(std::move(keepAlive)) {}
  bool await_ready() const { return op_->IsDone(); }
  void await_suspend(coro::coroutine_handle<> h) const;
  void await_resume() const noexcept {}

 private:
  const AsyncOperation* op_;
  std::shared_ptr<const AsyncOperation> keepAlive_;
};

inline OperationAwaiter operator co_await(const AsyncOperation& op) { return {op, nullptr}; }

template <typename Op>
requires std::is_base_of_v<AsyncOperation, Op> OperationAwaiter
operator co_await(std::shared_ptr<Op> op) {
  const AsyncOperation& ref = *op;
  return {ref, std::move(op)};
}

}  // namespace velmor::engine

/*
 * Hands suspended coroutines to the main FrameLoop as callbacks that resume them: a next-frame
 * call, a timer or a wait on a condition. Registering never resumes at once, so the coroutine is
 * fully suspended before it continues.
 */
#include "engine/core/Awaiters.h"

#include "engine/core/FrameLoop.h"

namespace velmor::engine {

void NextFrame::await_suspend(coro::coroutine_handle<> h) const {
  FrameLoop::Main().AtNextFrame([h]() mutable { h.resume(); });
}

void DelayAwaiter::await_suspend(coro::coroutine_handle<> h) const {
  // Milliseconds become seconds, so 1500 gives 1.5; CallAfter raises a negative delay to 0.
  FrameLoop::Main().CallAfter(static_cast<double>(ms_) / 1000.0, [h]() mutable { h.resume(); });
}

bool WaitUntilAwaiter::await_ready() {
  try {
    return cond_();
  } catch (...) {
    error_ = std::current_exception();
    // True skips the suspension and goes straight to await_resume, which rethrows the stored
    // exception.
    return true;
  }
}

void WaitUntilAwaiter::await_suspend(coro::coroutine_handle<> h) {
  // The awaiter lives in the suspended frame, so `this` stays valid until the resumption.
  FrameLoop::Main().WhenTrue(
      [this] {
        try {
          return cond_();
        } catch (...) {
          error_ = std::current_exception();
          return true;
        }
      },
      [h]() mutable { h.resume(); });
}

void WaitUntilAwaiter::await_resume() {
  if (error_) std::rethrow_exception(error_);
}

void OperationAwaiter::await_suspend(coro::coroutine_handle<> h) const {
  const AsyncOperation* op = op_;
  // The copy in the condition keeps a shared operation alive until the wait is over.
  std::shared_ptr<const AsyncOperation> keep = keepAlive_;
  FrameLoop::Main().WhenTrue([op, keep] { return op->IsDone(); }, [h]() mutable { h.resume(); });
}

}  // namespace velmor::engine

#pragma once
// Routine: a frame-driven coroutine (like a generator) started on an owner through the
// RoutineRunner (scene components do it with StartRoutine). Inside a routine:
//
//   co_yield nullptr;                 // wait one frame (same as co_yield NextFrame{})
//   co_yield WaitSeconds{0.5};     // seconds of scaled frame time
//   co_yield someOperation;           // a shared_ptr to an AsyncOperation: until IsDone()
//   co_yield OtherRoutine();          // run it nested, to its end, then continue
//
// A Routine object owns its coroutine frame; the runner destroys it when the routine ends or is
// stopped, so a stopped routine never resumes.

#include <cstddef>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Awaiters.h"
#include "engine/core/Coroutine.h"

namespace velmor::engine {

struct WaitSeconds {
  double seconds = 0;
};

class Routine {
 public:
  // What the routine is waiting for after its latest step.
  struct Wait {
    enum class Kind { NextFrame, Seconds, Operation, Nested };
    Kind kind = Kind::NextFrame;
    double seconds = 0;
    std::shared_ptr<const AsyncOperation> operation;
    std::shared_ptr<Routine> nested;
  };

  struct promise_type {
    Wait wait;
    std::exception_ptr error;

    Routine get_return_object() {
      return Routine(coro::coroutine_handle<promise_type>::from_promise(*this));
    }
    // Started by the runner, which runs the first step at once.
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    coro::suspend_always yield_value(std::nullptr_t) { return Set(Wait::Kind::NextFrame); }
    coro::suspend_always yield_value(NextFrame) { return Set(Wait::Kind::NextFrame); }
    coro::suspend_always yield_value(WaitSeconds w) {
      wait = Wait{};
      wait.kind = Wait::Kind::Seconds;
      wait.seconds = w.seconds;
      return {};
    }
    template <typename Op>
    requires std::is_base_of_v<AsyncOperation, Op> coro::suspend_always yield_value(
        std::shared_ptr<Op> op) {
      wait = Wait{};
      wait.kind = op ? Wait::Kind::Operation : Wait::Kind::NextFrame;
      wait.operation = std::move(op);
      return {};
    }
    coro::suspend_always yield_value(Routine nested) {
      wait = Wait{};
      wait.kind = Wait::Kind::Nested;
      wait.nested = std::make_shared<Routine>(std::move(nested));
      return {};
    }

   private:
    coro::suspend_always Set(Wait::Kind kind) {
      wait = Wait{};
      wait.kind = kind;
      return {};
    }
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Finished() const { return !handle_ || handle_.done(); }

  // Runs the routine to its next yield or its end. Rethrows what the step threw (the routine is
  // then finished). Returns false once the routine has finished.
  bool Step();
  // The wait named by the latest yield; valid while !Finished().
  Wait& CurrentWait() { return handle_.promise().wait; }

  // Destroys the coroutine frame; the routine never resumes.
  void Reset() {
    if (handle_) std::exchange(handle_, nullptr).destroy();
  }

 private:
  explicit Routine(coro::coroutine_handle<promise_type> h) : handle_(h) {}
  coro::coroutine_handle<promise_type> handle_;
};

}  // namespace velmor::engine

#pragma once
// Task<T>: a coroutine task on the main loop, started eagerly (it runs synchronously up to its
// first suspension, like an async method).
//
//   Task<bool> Fetch();
//   Task<void> Run() {
//     Task<bool> fetch = Fetch();
//     bool ok = co_await fetch;          // result, or the task's exception, arrives here
//     co_await Delay(100);               // 100 ms of game time
//     co_await WaitUntil(cond);          // tested once per frame in the update phase
//   }
//
// The coroutine frame belongs to the task state, not to the Task object: dropping the Task keeps
// the coroutine running to its end. A failure that nobody observes (by co_await or Result()) is
// logged once as "unobserved task failure: <message>" when the last reference to the task state
// goes (for a dropped task, as soon as it fails).
//
// Resumptions happen in the frame loop's update phase, or synchronously when an awaited task
// completes. Only one coroutine may await a given task at a time.

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/core/Coroutine.h"

namespace velmor::engine {

template <typename T>
class Task;

namespace detail {

struct TaskStateBase {
  TaskStateBase() = default;
  TaskStateBase(const TaskStateBase&) = delete;
  TaskStateBase& operator=(const TaskStateBase&) = delete;
  ~TaskStateBase();  // logs an unobserved failure

  void RethrowIfFailed() {
    observed = true;
    if (error) std::rethrow_exception(error);
  }

  bool done = false;
  bool observed = false;
  std::exception_ptr error;
  coro::coroutine_handle<> continuation;
};

template <typename T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
};

template <>
struct TaskState<void> : TaskStateBase {};

template <typename T>
struct TaskPromiseBase;

struct TaskFinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  coro::coroutine_handle<> await_suspend(coro::coroutine_handle<Promise> h) noexcept {
    auto state = h.promise().state;  // keeps the state alive past the frame
    state->done = true;
    coro::coroutine_handle<> next = std::exchange(state->continuation, nullptr);
    h.destroy();
    state.reset();  // a dropped, failed task logs here
    if (next) return next;
    return coro::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

template <typename T>
struct TaskPromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

  coro::suspend_never initial_suspend() noexcept { return {}; }
  TaskFinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { state->error = std::current_exception(); }
};

template <typename T>
struct TaskAwaiter {
  std::shared_ptr<TaskState<T>> state;

  bool await_ready() const noexcept { return state->done; }
  void await_suspend(coro::coroutine_handle<> h) {
    if (state->continuation) throw std::logic_error("task is already awaited by another task");
    state->continuation = h;
  }
  T await_resume() {
    state->RethrowIfFailed();
    if constexpr (!std::is_void_v<T>) return *state->value;
  }
};

}  // namespace detail

template <typename T = void>
class Task {
 public:
  struct promise_type : detail::TaskPromiseBase<T> {
    Task get_return_object() { return Task(this->state); }
    template <typename U>
    void return_value(U&& v) {
      this->state->value.emplace(std::forward<U>(v));
    }
  };

  Task() = default;

  bool Valid() const { return state_ != nullptr; }
  bool IsDone() const { return state_ && state_->done; }
  bool IsFaulted() const { return state_ && state_->done && state_->error; }
  // The result of a finished task; rethrows its failure. Throws std::logic_error if the task is
  // not finished.
  const T& Result() const {
    CheckDone();
    state_->RethrowIfFailed();
    return *state_->value;
  }

  detail::TaskAwaiter<T> operator co_await() const { return {state_}; }

 private:
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
  void CheckDone() const {
    if (!IsDone()) throw std::logic_error("task result read before the task finished");
  }
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <>
class Task<void> {
 public:
  struct promise_type : detail::TaskPromiseBase<void> {
    Task get_return_object() { return Task(this->state); }
    void return_void() {}
  };

  Task() = default;

  bool Valid() const { return state_ != nullptr; }
  bool IsDone() const { return state_ && state_->done; }
  bool IsFaulted() const { return state_ && state_->done && state_->error; }
  // Rethrows the failure of a finished task; throws std::logic_error if it is not finished.
  void Result() const {
    if (!IsDone()) throw std::logic_error("task result read before the task finished");
    state_->RethrowIfFailed();
  }

  detail::TaskAwaiter<void> operator co_await() const { return {state_}; }

 private:
  explicit Task(std::shared_ptr<detail::TaskState<void>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::TaskState<void>> state_;
};

}  // namespace velmor::engine

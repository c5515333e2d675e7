#pragma once
// The outcome of decoding JSON text: a value, nothing (empty text or the literal null), or an
// error with a readable message. "Nothing" is not a failure: callers that need a value treat it
// as their own distinct case.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace velmor::engine {

// Thrown when a JsonResult is asked for a value it does not hold.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <typename T>
class JsonResult {
 public:
  enum class State { Value, Nothing, Error };

  static JsonResult Of(T value) {
    JsonResult r(State::Value);
    r.value_.emplace(std::move(value));
    return r;
  }
  static JsonResult None() { return JsonResult(State::Nothing); }
  static JsonResult Fail(std::string message) {
    JsonResult r(State::Error);
    r.error_ = std::move(message);
    return r;
  }

  State state() const { return state_; }
  bool HasValue() const { return state_ == State::Value; }
  bool IsNothing() const { return state_ == State::Nothing; }
  bool IsError() const { return state_ == State::Error; }
  explicit operator bool() const { return HasValue(); }

  // The decoded value; throws JsonError (with the decoding error, if any) when there is none.
  const T& Value() const& {
    Check();
    return *value_;
  }
  T& Value() & {
    Check();
    return *value_;
  }
  T&& Value() && {
    Check();
    return std::move(*value_);
  }
  T ValueOr(T fallback) const& { return HasValue() ? *value_ : std::move(fallback); }

  // The error message; empty unless IsError().
  const std::string& Error() const { return error_; }

 private:
  explicit JsonResult(State s) : state_(s) {}
  void Check() const {
    if (state_ == State::Error) throw JsonError(error_);
    if (state_ == State::Nothing) throw JsonError("JSON text decoded to nothing");
  }

  State state_;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace velmor::engine

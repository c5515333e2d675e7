#pragma once
// A field holding at most one caller-supplied callback, for requests answered later (SDK
// initialisation, page functions). Set replaces a pending callback, which is then never called.
// Fire calls a copy of the callback, if one is set, and clears the slot after that call returns
// (also when it throws; the exception passes on). So a callback that re-arms the slot from
// inside loses the new callback, and nothing the call uses is destroyed while it runs.

#include <functional>
#include <utility>

namespace velmor::host {

template <typename... Args>
class CallbackSlot {
 public:
  using Callback = std::function<void(Args...)>;

  void Set(Callback callback) { callback_ = std::move(callback); }
  void Clear() { callback_ = nullptr; }
  bool IsSet() const { return static_cast<bool>(callback_); }

  // Returns whether a callback ran.
  bool Fire(Args... args) {
    if (!callback_) return false;
    Callback running = callback_;
    struct ClearAfter {
      CallbackSlot* slot;
      ~ClearAfter() { slot->callback_ = nullptr; }
    } clear{this};
    running(std::forward<Args>(args)...);
    return true;
  }

  // Calls a copy of the callback, if one is set, and leaves the slot as it is (for answers that
  // do not consume the request). Returns whether a callback ran.
  bool CallKeeping(Args... args) {
    if (!callback_) return false;
    Callback running = callback_;
    running(std::forward<Args>(args)...);
    return true;
  }

 private:
  Callback callback_;
};

}  // namespace velmor::host

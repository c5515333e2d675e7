#pragma once
// A callback slot (see CallbackSlot.h) whose every access is synchronised, for results that
// arrive on a native thread (the Java side's message callback, the iOS event path) while the
// main loop arms the slot.
//
// The ordering rules are the plain slot's: Set replaces a pending callback, which is then never
// called; Fire calls the callback, if one is set, and clears the slot after the call returns, so
// a callback that re-arms the slot from inside loses the new callback. On top of that:
// - no lock is held while the callback runs (it may take other locks, or call Set/IsSet);
// - when two Fires race, on one thread or on two, the callback runs once: a Fire that finds a
//   call in progress does nothing and returns false.

#include <functional>
#include <mutex>
#include <utility>

namespace velmor::host {

template <typename... Args>
class SyncCallbackSlot {
 public:
  using Callback = std::function<void(Args...)>;

  void Set(Callback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = nullptr;
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(callback_);
  }

  // Returns whether a callback ran.
  bool Fire(Args... args) {
    Callback running;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!callback_ || firing_) return false;
      firing_ = true;
      running = callback_;
    }
    struct ClearAfter {
      SyncCallbackSlot* slot;
      ~ClearAfter() {
        std::lock_guard<std::mutex> lock(slot->mutex_);
        slot->callback_ = nullptr;
        slot->firing_ = false;
      }
    } clear{this};
    running(std::forward<Args>(args)...);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  Callback callback_;
  bool firing_ = false;
};

}  // namespace velmor::host

/*
 * Holds a result or an error fixed at creation and delivers it through Publish, reached from a
 * callback queued for the next frame or earlier from RunToCompletion. Whichever comes first
 * completes the operation, and the other finds it done.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/content/runtime/ContentOperation.h"
#include "engine/core/FrameLoop.h"

namespace velmor::engine::content {

// An operation whose outcome is known when it starts and is published in the next frame, or
// at once by WaitForCompletion (internal).
template <typename T>
class ValueOperation : public ContentResultOperation<T> {
 public:
  static std::shared_ptr<ValueOperation> Succeeded(std::string name, T value) {
    std::shared_ptr<ValueOperation> op(new ValueOperation(std::move(name)));
    op->value_ = std::move(value);
    op->Schedule();
    return op;
  }
  static std::shared_ptr<ValueOperation> Failed(std::string name, std::string error) {
    std::shared_ptr<ValueOperation> op(new ValueOperation(std::move(name)));
    op->error_ = std::move(error);
    op->failed_ = true;
    op->Schedule();
    return op;
  }

 protected:
  void RunToCompletion() override { Publish(); }

 private:
  explicit ValueOperation(std::string name) : ContentResultOperation<T>(std::move(name)) {}
  void Schedule() {
    // Needs shared_from_this, so it runs once a shared_ptr owns the object, not in the
    // constructor. The callback holds a weak pointer: an operation dropped before the frame is not
    // kept alive for it.
    FrameLoop::Main().AtNextFrame(
        [weak = std::weak_ptr<ValueOperation>(
             std::static_pointer_cast<ValueOperation>(this->shared_from_this()))] {
          if (auto self = weak.lock()) self->Publish();
        });
  }
  void Publish() {
    // value_ is moved out below, so it must be published once only.
    if (this->IsDone()) return;
    if (failed_) {
      this->Fail(error_);
    } else {
      this->SucceedWith(std::move(value_));
    }
  }

  T value_{};
  std::string error_;
  bool failed_ = false;
};

}  // namespace velmor::engine::content

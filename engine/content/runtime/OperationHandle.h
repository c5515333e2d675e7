#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/content/runtime/ContentOperation.h"
#include "engine/content/runtime/OperationError.h"
#include "engine/core/Awaiters.h"

namespace velmor::engine::content {

// A handle to a content-system operation without a typed result (initialise, download). A
// value type: copies share the operation. An empty (or released) handle is not valid, and all
// its queries answer as for nothing (status None, percent 0).
//
//   OperationHandle init = ContentSystem::StartInitialize();
//   init.Completed([](const OperationHandle& h) { ... h.Status() ... });
//   co_await init;                  // in a Task: raises OperationError if it failed
//   co_yield init.Operation();      // in a Routine: waits, whatever the status
class OperationHandle {
 public:
  OperationHandle() = default;
  explicit OperationHandle(std::shared_ptr<ContentOperation> op) : op_(std::move(op)) {
    ContentOperation::KeepAliveUntilDone(op_);
  }

  bool IsValid() const { return op_ != nullptr && !op_->IsReleased(); }
  bool IsDone() const { return op_ && op_->IsDone(); }
  OperationStatus Status() const { return op_ ? op_->Status() : OperationStatus::None; }
  float PercentComplete() const { return op_ ? op_->PercentComplete() : 0.0f; }
  DownloadStatus GetDownloadStatus() const {
    return op_ ? op_->GetDownloadStatus() : DownloadStatus{};
  }
  // Empty unless the operation failed.
  const std::string& OperationException() const {
    static const std::string none;
    return op_ ? op_->OperationException() : none;
  }

  // See ContentOperation::AddCompleted. Does nothing on an empty handle.
  void Completed(std::function<void(const OperationHandle&)> callback) const {
    if (!op_) return;
    op_->AddCompleted([cb = std::move(callback)](ContentOperation& op) {
      cb(OperationHandle(op.shared_from_this()));
    });
  }
  // Blocks until done (no frame loop needed) and returns the status.
  OperationStatus WaitForCompletion() const {
    return op_ ? op_->WaitForCompletion() : OperationStatus::None;
  }
  // The operation, for routines (co_yield) and awaiting without the raise.
  const std::shared_ptr<ContentOperation>& Operation() const { return op_; }

  // Gives the operation up: the handle and its copies turn invalid.
  void Release() {
    if (op_) op_->Release();
    op_.reset();
  }

 private:
  std::shared_ptr<ContentOperation> op_;
};

namespace detail {

// Waits like any AsyncOperation, then raises the operation's failure.
class ContentOperationAwaiter {
 public:
  explicit ContentOperationAwaiter(std::shared_ptr<ContentOperation> op)
      : op_(std::move(op)), inner_(*op_, op_) {}
  bool await_ready() const { return inner_.await_ready(); }
  void await_suspend(coro::coroutine_handle<> h) const { inner_.await_suspend(h); }
  void await_resume() const {
    if (op_->Status() == OperationStatus::Failed) {
      throw OperationError(op_->OperationException());
    }
  }

 protected:
  std::shared_ptr<ContentOperation> op_;
  OperationAwaiter inner_;
};

std::shared_ptr<ContentOperation> RequireOperation(std::shared_ptr<ContentOperation> op);

}  // namespace detail

// co_await on an empty handle raises OperationError at once.
inline detail::ContentOperationAwaiter operator co_await(const OperationHandle& handle) {
  return detail::ContentOperationAwaiter(detail::RequireOperation(handle.Operation()));
}

}  // namespace velmor::engine::content

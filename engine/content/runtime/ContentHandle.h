#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/content/runtime/ContentOperation.h"
#include "engine/content/runtime/OperationError.h"
#include "engine/content/runtime/OperationHandle.h"

namespace velmor::engine::content {

// A handle to a content-system operation with a result of type T (a download size, a text
// asset, a scene). Like OperationHandle, plus Result():
//
//   ContentHandle<TextAsset> load = ContentSystem::StartAssetLoad<TextAsset>(address);
//   const TextAsset& asset = co_await load;   // raises OperationError if the load failed
template <typename T>
class ContentHandle {
 public:
  ContentHandle() = default;
  explicit ContentHandle(std::shared_ptr<ContentResultOperation<T>> op) : op_(std::move(op)) {
    ContentOperation::KeepAliveUntilDone(op_);
  }

  bool IsValid() const { return op_ != nullptr && !op_->IsReleased(); }
  bool IsDone() const { return op_ && op_->IsDone(); }
  OperationStatus Status() const { return op_ ? op_->Status() : OperationStatus::None; }
  float PercentComplete() const { return op_ ? op_->PercentComplete() : 0.0f; }
  DownloadStatus GetDownloadStatus() const {
    return op_ ? op_->GetDownloadStatus() : DownloadStatus{};
  }
  const std::string& OperationException() const {
    static const std::string none;
    return op_ ? op_->OperationException() : none;
  }

  // The result of a succeeded operation. Throws OperationError when it failed, is not done
  // yet, or the handle is empty.
  const T& Result() const {
    if (!op_) throw OperationError("Result of an empty content handle");
    if (const T* value = op_->ResultOrNull()) return *value;
    if (op_->Status() == OperationStatus::Failed) throw OperationError(op_->OperationException());
    throw OperationError("Result of " + op_->Name() + " read before it completed");
  }
  // The result, or nullptr when there is none (not done, failed, empty handle).
  const T* ResultOrNull() const { return op_ ? op_->ResultOrNull() : nullptr; }

  void Completed(std::function<void(const ContentHandle<T>&)> callback) const {
    if (!op_) return;
    auto op = op_;
    op_->AddCompleted([cb = std::move(callback), op](ContentOperation&) { cb(ContentHandle(op)); });
  }
  OperationStatus WaitForCompletion() const {
    return op_ ? op_->WaitForCompletion() : OperationStatus::None;
  }
  std::shared_ptr<ContentOperation> Operation() const { return op_; }
  // The untyped view of the same operation.
  operator OperationHandle() const { return OperationHandle(op_); }

  void Release() {
    if (op_) op_->Release();
    op_.reset();
  }

 private:
  std::shared_ptr<ContentResultOperation<T>> op_;
};

namespace detail {

template <typename T>
class ContentResultAwaiter : public ContentOperationAwaiter {
 public:
  explicit ContentResultAwaiter(std::shared_ptr<ContentResultOperation<T>> op)
      : ContentOperationAwaiter(op), typed_(std::move(op)) {}
  const T& await_resume() const {
    ContentOperationAwaiter::await_resume();
    return *typed_->ResultOrNull();
  }

 private:
  std::shared_ptr<ContentResultOperation<T>> typed_;
};

}  // namespace detail

template <typename T>
detail::ContentResultAwaiter<T> operator co_await(const ContentHandle<T>& handle) {
  detail::RequireOperation(handle.Operation());
  return detail::ContentResultAwaiter<T>(
      std::static_pointer_cast<ContentResultOperation<T>>(handle.Operation()));
}

}  // namespace velmor::engine::content

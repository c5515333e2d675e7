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
class ContentHandle : public OperationHandle {
 public:
  ContentHandle() = default;
  explicit ContentHandle(std::shared_ptr<ContentResultOperation<T>> op)
      : OperationHandle(op), typed_(std::move(op)) {}

  // The result of a succeeded operation. Throws OperationError when it failed, is not done
  // yet, or the handle is empty.
  const T& Result() const {
    if (!typed_) throw OperationError("Result of an empty content handle");
    if (const T* value = typed_->ResultOrNull()) return *value;
    if (typed_->Status() == OperationStatus::Failed) {
      throw OperationError(typed_->OperationException());
    }
    throw OperationError("Result of " + typed_->Name() + " read before it completed");
  }
  // The result, or nullptr when there is none (not done, failed, empty handle).
  const T* ResultOrNull() const { return typed_ ? typed_->ResultOrNull() : nullptr; }

  void Completed(std::function<void(const ContentHandle<T>&)> callback) const {
    if (!typed_) return;
    auto op = typed_;
    typed_->AddCompleted(
        [cb = std::move(callback), op](ContentOperation&) { cb(ContentHandle(op)); });
  }

  void Release() {
    OperationHandle::Release();
    typed_.reset();
  }

 private:
  std::shared_ptr<ContentResultOperation<T>> typed_;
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

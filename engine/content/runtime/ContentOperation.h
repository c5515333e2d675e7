#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/runtime/DownloadStatus.h"
#include "engine/content/runtime/OperationStatus.h"
#include "engine/core/AsyncOperation.h"

namespace velmor::engine::content {

// The shared state behind a content-system handle. An operation completes on the main loop
// (or on the thread that waits for it with WaitForCompletion), never inside the call that
// started it, so a completion callback added right after the start always sees it complete.
// Tasks and routines wait on it as an AsyncOperation.
class ContentOperation : public AsyncOperation,
                         public std::enable_shared_from_this<ContentOperation> {
 public:
  using Callback = std::function<void(ContentOperation&)>;

  ~ContentOperation() override;
  ContentOperation(const ContentOperation&) = delete;
  ContentOperation& operator=(const ContentOperation&) = delete;

  bool IsDone() const override { return status_ != OperationStatus::None; }
  OperationStatus Status() const { return status_; }
  // 0..1; 1 once done.
  virtual float PercentComplete() const;
  // Downloads report their bytes; other operations report nothing to download.
  virtual DownloadStatus GetDownloadStatus() const;
  // Empty unless the operation failed: then what went wrong, readable.
  const std::string& OperationException() const { return error_; }
  const std::string& Name() const { return name_; }

  // Runs `callback` on the main loop when the operation completes; an operation that is
  // already complete runs it in the next frame's update phase. Exceptions from it are logged.
  void AddCompleted(Callback callback);
  // Runs the operation to its end on the calling thread (the main thread), without the frame
  // loop: HTTP requests are run with HttpClient::RunBlocking, local reads in place.
  OperationStatus WaitForCompletion();

  void Release() { released_ = true; }

  // Keeps a started operation alive until it completes, so dropping every handle of a running
  // operation (a fire-and-forget initialisation, say) never cancels it silently.
  static void KeepAliveUntilDone(const std::shared_ptr<ContentOperation>& op);
  bool IsReleased() const { return released_; }

 protected:
  explicit ContentOperation(std::string name);

  // Drives the operation until it is done, blocking the calling thread.
  virtual void RunToCompletion() = 0;

  // Completion, main thread only; only the first call counts. Callbacks run at once.
  void Succeed();
  void Fail(std::string error);

 private:
  void Complete(OperationStatus status);
  void RunCallbacks();

  std::string name_;
  OperationStatus status_ = OperationStatus::None;
  std::string error_;
  std::vector<Callback> callbacks_;
  bool released_ = false;
};

// An operation with a result value.
template <typename T>
class ContentResultOperation : public ContentOperation {
 public:
  // The result of a succeeded operation; nullptr otherwise.
  const T* ResultOrNull() const { return IsDone() && has_ ? &value_ : nullptr; }

 protected:
  using ContentOperation::ContentOperation;
  void SucceedWith(T value) {
    if (IsDone()) return;
    value_ = std::move(value);
    has_ = true;
    Succeed();
  }

 private:
  T value_{};
  bool has_ = false;
};

}  // namespace velmor::engine::content

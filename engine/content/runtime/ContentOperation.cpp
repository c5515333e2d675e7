/*
 * Carries an operation from its start to its single completion and tells those who wait.
 * Subclasses end it through Succeed or Fail, which meet in Complete: the status is set, the stored
 * callbacks run, then the in-flight set lets go of the operation. Nothing here takes a lock, so
 * the set and the callback list rely on one thread at a time.
 */
#include "engine/content/runtime/ContentOperation.h"

#include <exception>
#include <unordered_set>

#include "engine/content/runtime/OperationHandle.h"
#include "engine/core/FrameLoop.h"
#include "engine/log/Log.h"

namespace velmor::engine::content {

namespace {

std::unordered_set<std::shared_ptr<ContentOperation>>& InFlight() {
  // Allocated once and never deleted, so an operation that completes during static destruction
  // still finds the set.
  static auto* inFlight = new std::unordered_set<std::shared_ptr<ContentOperation>>();
  return *inFlight;
}

}  // namespace

ContentOperation::ContentOperation(std::string name) : name_(std::move(name)) {}

void ContentOperation::KeepAliveUntilDone(const std::shared_ptr<ContentOperation>& op) {
  // Complete is what takes an operation out of the set, so one already done must not go in: it
  // would stay for good.
  if (op && !op->IsDone()) InFlight().insert(op);
}

ContentOperation::~ContentOperation() = default;

float ContentOperation::PercentComplete() const { return IsDone() ? 1.0f : 0.0f; }

DownloadStatus ContentOperation::GetDownloadStatus() const {
  DownloadStatus s;
  s.IsDone = IsDone();
  return s;
}

void ContentOperation::AddCompleted(Callback callback) {
  if (!callback) return;
  if (!IsDone()) {
    callbacks_.push_back(std::move(callback));
    return;
  }
  // The lambda holds the operation, so it outlives its last handle until the callback has run.
  FrameLoop::Main().AtNextFrame([self = shared_from_this(), cb = std::move(callback)] {
    try {
      cb(*self);
    } catch (const std::exception& e) {
      Log::Exception("completion of " + self->name_ + " failed: " + e.what());
    }
  });
}

OperationStatus ContentOperation::WaitForCompletion() {
  if (!IsDone()) {
    // Completing may drop the last other reference while RunToCompletion is still on the stack;
    // this one covers that call.
    auto keep = shared_from_this();
    RunToCompletion();
  }
  return status_;
}

void ContentOperation::Succeed() { Complete(OperationStatus::Succeeded); }

void ContentOperation::Fail(std::string error) {
  if (IsDone()) return;
  // Stored before Complete, so callbacks can read the error; the check above keeps a late failure
  // from overwriting a finished operation's result.
  error_ = std::move(error);
  Complete(OperationStatus::Failed);
}

void ContentOperation::Complete(OperationStatus status) {
  if (IsDone()) return;
  // Set before the callbacks run: they see the operation done, and one they add waits for the next
  // frame instead of joining the list being run.
  status_ = status;
  auto keep = shared_from_this();
  RunCallbacks();
  InFlight().erase(keep);
}

void ContentOperation::RunCallbacks() {
  auto keep = shared_from_this();
  // Taken out of the member first, so each callback runs once and is destroyed with this local
  // vector. One that throws is logged and the rest still run.
  std::vector<Callback> callbacks = std::move(callbacks_);
  callbacks_.clear();
  for (Callback& cb : callbacks) {
    try {
      cb(*this);
    } catch (const std::exception& e) {
      Log::Exception("completion of " + name_ + " failed: " + e.what());
    } catch (...) {
      Log::Exception("completion of " + name_ + " failed with an unknown exception");
    }
  }
}

namespace detail {

std::shared_ptr<ContentOperation> RequireOperation(std::shared_ptr<ContentOperation> op) {
  if (!op) throw OperationError("awaiting an empty content handle");
  return op;
}

}  // namespace detail

}  // namespace velmor::engine::content

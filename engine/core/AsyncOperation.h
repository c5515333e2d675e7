#pragma once
// The common shape of an operation that completes later on the main loop (an HTTP request, a
// content-system load). Tasks `co_await` any AsyncOperation and routines yield on one; both
// resume in the update phase of the first frame that sees IsDone() true.

namespace velmor::engine {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool IsDone() const = 0;
};

}  // namespace velmor::engine

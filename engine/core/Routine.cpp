/*
 * Resumes a coroutine by one step and carries its stored exception out before destroying the frame
 * that holds it.
 */
#include "engine/core/Routine.h"

namespace velmor::engine {

bool Routine::Step() {
  if (Finished()) return false;
  handle_.resume();
  if (handle_.promise().error) {
    std::exception_ptr error = std::exchange(handle_.promise().error, nullptr);
    Reset();
    std::rethrow_exception(error);
  }
  return !handle_.done();
}

}  // namespace velmor::engine

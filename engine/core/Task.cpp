/*
 * Logs a stored failure that nobody observed, rethrowing it locally to reach its message, since an
 * exception must not leave the destructor.
 */
#include "engine/core/Task.h"

#include <string>

#include "engine/log/Log.h"

namespace velmor::engine::detail {

TaskStateBase::~TaskStateBase() {
  if (!error || observed) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Log::Exception(std::string("unobserved task failure: ") + e.what());
  } catch (...) {
    Log::Exception("unobserved task failure: unknown exception");
  }
}

}  // namespace velmor::engine::detail

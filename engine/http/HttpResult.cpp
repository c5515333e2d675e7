/*
 * Maps each request result to a fixed name, as a static string.
 */
#include "engine/http/HttpResult.h"

namespace velmor::engine {

const char* HttpResultName(HttpResult result) {
  switch (result) {
    case HttpResult::InProgress:
      return "InProgress";
    case HttpResult::Success:
      return "Success";
    case HttpResult::ConnectionError:
      return "ConnectionError";
    case HttpResult::ProtocolError:
      return "ProtocolError";
    case HttpResult::DataProcessingError:
      return "DataProcessingError";
  }
  // Reached only by a value outside the enum, as each enumerator returns above.
  return "InProgress";
}

}  // namespace velmor::engine

/*
 * Maps a load result to its name; a number with no enumerator, such as 9, leaves the switch for
 * "UNKNOWN_ERROR".
 */
#include "engine/code/MetadataLoadResult.h"

namespace velmor::engine::code {

const char* ToString(MetadataLoadResult code) {
  switch (code) {
    case MetadataLoadResult::OK:
      return "OK";
    case MetadataLoadResult::EMPTY_METADATA:
      return "EMPTY_METADATA";
    case MetadataLoadResult::UNKNOWN_MODE:
      return "UNKNOWN_MODE";
  }
  return "UNKNOWN_ERROR";
}

}  // namespace velmor::engine::code

/*
 * Maps each code to its enumerator's name, with values outside the enum falling through to the
 * last return.
 */
#include "engine/code/LoadImageErrorCode.h"

namespace velmor::engine::code {

const char* ToString(LoadImageErrorCode code) {
  switch (code) {
    case LoadImageErrorCode::OK:
      return "OK";
    case LoadImageErrorCode::EMPTY_IMAGE:
      return "EMPTY_IMAGE";
    case LoadImageErrorCode::UNKNOWN_MODE:
      return "UNKNOWN_MODE";
  }
  return "UNKNOWN_ERROR";
}

}  // namespace velmor::engine::code

#pragma once
// The result of loading supplementary metadata. OK is 0, as callers compare against zero.

namespace velmor::engine::code {

enum class LoadImageErrorCode : int {
  OK = 0,
  // No bytes were given.
  EMPTY_IMAGE = 1,
  // The mode value is none of HomologousImageMode's.
  UNKNOWN_MODE = 2,
};

// The enumerator's own name ("OK", "EMPTY_IMAGE", ...); "UNKNOWN_ERROR" outside the enum.
const char* ToString(LoadImageErrorCode code);

}  // namespace velmor::engine::code

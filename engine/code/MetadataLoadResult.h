#pragma once
// The result of loading supplementary metadata. OK is 0, as callers compare against zero.

namespace velmor::engine::code {

enum class MetadataLoadResult : int {
  OK = 0,
  // No bytes were given.
  EMPTY_METADATA = 1,
  // The mode value is none of MetadataMode's.
  UNKNOWN_MODE = 2,
};

// The enumerator's own name ("OK", "EMPTY_METADATA", ...); "UNKNOWN_ERROR" outside the enum.
const char* ToString(MetadataLoadResult code);

}  // namespace velmor::engine::code

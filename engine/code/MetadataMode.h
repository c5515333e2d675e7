#pragma once
// How supplementary metadata for precompiled code is matched against what the host carries.

namespace velmor::engine::code {

enum class MetadataMode : int {
  Exact = 0,
  Superset = 1,
};

// "Exact", "Superset"; "Unknown" for a value outside the enum.
const char* ToString(MetadataMode mode);

}  // namespace velmor::engine::code

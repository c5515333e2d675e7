#pragma once
// How supplementary metadata for precompiled code is matched against what the host carries.

namespace velmor::engine::code {

enum class HomologousImageMode : int {
  Consistent = 0,
  SuperSet = 1,
};

// "Consistent", "SuperSet"; "Unknown" for a value outside the enum.
const char* ToString(HomologousImageMode mode);

}  // namespace velmor::engine::code

#pragma once

namespace velmor::engine::content {

// Single: the loaded scene replaces the current ones when it activates. Additive loads are not
// supported by the scene layer; asking for one fails the load.
enum class LoadSceneMode { Single, Additive };

}  // namespace velmor::engine::content

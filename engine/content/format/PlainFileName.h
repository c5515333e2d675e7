#pragma once

#include <string_view>

namespace velmor::engine::content {

// True when `name` is exactly one plain file-name component: not empty, at most 255 bytes,
// not "." or "..", and free of path separators ('/', '\\'), drive colons, NUL and other
// control characters. Every name that arrives from a catalog, a settings file or a server and
// becomes part of a path must pass this first.
bool IsPlainFileName(std::string_view name);

// True when `hash` looks like a catalog hash: 64 lowercase hexadecimal digits.
bool IsCatalogHash(std::string_view hash);

}  // namespace velmor::engine::content

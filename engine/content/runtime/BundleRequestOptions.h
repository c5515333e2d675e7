#pragma once

#include <cstdint>
#include <string_view>

#include "engine/content/format/Sha256.h"

namespace velmor::engine::content {

// The data object of a bundle location: what to fetch and what it must hash to. The texts and
// the digest point into the catalog, valid as long as the location that handed them out.
struct BundleRequestOptions {
  std::string_view fileName;       // plain file name, also the bundle location's primary key
  std::uint64_t size = 0;          // bytes of the bundle file
  const Digest* digest = nullptr;  // SHA-256 of the bundle file
};

}  // namespace velmor::engine::content

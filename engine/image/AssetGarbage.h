#pragma once
// The engine's list of loaded textures, and the "collect garbage and unload unused assets" call.
//
// The list holds weak pointers only, so it never keeps a texture alive: a texture's pixels go
// when its last holder lets go (or at DestroyTexture). UnloadUnusedAssets sweeps the list and
// reports how many textures have been freed since the previous sweep. Thread-safe.

#include <cstddef>
#include <memory>

namespace velmor::engine::image {

class Texture;

class AssetGarbage {
 public:
  static void Register(const std::shared_ptr<Texture>& texture);
  // Drops the entries of textures nothing references any more; returns how many were freed
  // since the last call.
  static std::size_t UnloadUnusedAssets();
  // Textures still referenced by someone (destroyed ones included: their holders still exist).
  static std::size_t LiveTextureCount();
  // Forgets every entry and the pending count. For tests.
  static void Reset();
};

}  // namespace velmor::engine::image

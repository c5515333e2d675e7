#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmor::engine::content {

class Catalog;

// A set of bundle indices of one catalog: a bitset for membership plus the members in the
// order they were added. Meant to be kept and reused: Clear costs O(members) and keeps every
// buffer, so the runtime's per-frame queries allocate nothing once the buffers have grown.
class BundleSet {
 public:
  BundleSet() = default;
  explicit BundleSet(std::size_t bundleCount) { Reset(bundleCount); }

  // Empties the set and sizes it for a catalog with `bundleCount` bundles.
  void Reset(std::size_t bundleCount);
  void Clear();

  // False when `bundle` was already present or is out of range.
  bool Insert(std::uint32_t bundle);
  // False when `bundle` was not present.
  bool Erase(std::uint32_t bundle);
  bool Contains(std::uint32_t bundle) const {
    return bundle < universe_ && (bits_[bundle >> 6] >> (bundle & 63) & 1u) != 0;
  }

  std::size_t Size() const { return members_.size(); }
  bool Empty() const { return members_.empty(); }
  std::size_t Universe() const { return universe_; }
  const std::vector<std::uint32_t>& Members() const { return members_; }

 private:
  friend class Catalog;

  std::size_t universe_ = 0;
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> members_;
  std::vector<std::uint32_t> stack_;  // scratch of the dependency walk
};

}  // namespace velmor::engine::content

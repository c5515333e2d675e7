/*
 * Keeps a bitset and a member list in step, so that membership is one bit test and clearing
 * touches only the members.
 */
#include "engine/content/format/BundleSet.h"

namespace velmor::engine::content {

void BundleSet::Reset(std::size_t bundleCount) {
  members_.clear();
  stack_.clear();
  universe_ = bundleCount;
  // Rounds up to whole 64-bit words: 65 bundles take two.
  bits_.assign((bundleCount + 63) / 64, 0);
}

void BundleSet::Clear() {
  for (std::uint32_t m : members_) bits_[m >> 6] &= ~(std::uint64_t{1} << (m & 63));
  members_.clear();
  stack_.clear();
}

bool BundleSet::Insert(std::uint32_t bundle) {
  if (bundle >= universe_ || Contains(bundle)) return false;
  bits_[bundle >> 6] |= std::uint64_t{1} << (bundle & 63);
  members_.push_back(bundle);
  return true;
}

bool BundleSet::Erase(std::uint32_t bundle) {
  if (!Contains(bundle)) return false;
  bits_[bundle >> 6] &= ~(std::uint64_t{1} << (bundle & 63));
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i] == bundle) {
      // The last member fills the gap, which changes the order: erasing 4 from {4, 7, 9} leaves
      // {9, 7}.
      members_[i] = members_.back();
      members_.pop_back();
      break;
    }
  }
  return true;
}

}  // namespace velmor::engine::content

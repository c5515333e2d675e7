#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/content/runtime/ContentLocation.h"

namespace velmor::engine::content {

class LoadedCatalog;

// A list of content locations in a compact form: a location of one catalog is kept as its
// index there (4 bytes) and made into a ContentLocation only when read; any other location
// (another catalog's, or one of the content system's own) is kept whole. Reads give copies:
// the list behaves like a vector of values that is appended to, read and emptied.
//
// Tens of thousands of locations of a big catalog take a flat array of indices instead of a
// ContentLocation each (about 120 bytes, and a reference on the catalog).
class ContentLocationList {
 public:
  ContentLocationList() = default;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  void reserve(std::size_t n) { entries_.reserve(n); }

  // Location `i` (a copy).
  ContentLocation operator[](std::size_t i) const;

  void push_back(const ContentLocation& location);
  template <typename... Args>
  void emplace_back(Args&&... args) {
    push_back(ContentLocation(std::forward<Args>(args)...));
  }
  // Appends locations `indices` of `catalog`, in that order.
  void Append(const std::shared_ptr<const LoadedCatalog>& catalog,
              std::span<const std::uint32_t> indices);

  // The catalog whose locations are kept as indices (null until one is appended), and, in
  // list order, the indices of those kept that way: what a download of the list walks
  // without making a ContentLocation of each.
  const std::shared_ptr<const LoadedCatalog>& IndexedCatalog() const { return catalog_; }
  // Entry `i` is a location of IndexedCatalog() when IsIndexed(i); its index is Index(i).
  bool IsIndexed(std::size_t i) const { return (entries_[i] & OTHER_BIT) == 0; }
  std::uint32_t Index(std::size_t i) const { return entries_[i]; }
  // The locations kept whole (not of IndexedCatalog()), in list order.
  const std::vector<ContentLocation>& Others() const { return others_; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ContentLocation;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ContentLocation;

    const_iterator() = default;
    const_iterator(const ContentLocationList* list, std::size_t i) : list_(list), i_(i) {}
    ContentLocation operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++i_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    const ContentLocationList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, entries_.size()); }

 private:
  static constexpr std::uint32_t OTHER_BIT = 0x80000000u;

  std::shared_ptr<const LoadedCatalog> catalog_;
  // An index into catalog_, or OTHER_BIT | an index into others_.
  std::vector<std::uint32_t> entries_;
  std::vector<ContentLocation> others_;
};

}  // namespace velmor::engine::content

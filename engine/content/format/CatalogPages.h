#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/content/format/Sha256.h"

namespace velmor::engine::content {

// The bytes of a catalog file that is read from the disk while in use instead of being held
// in memory: a page at a time, into a small cache. A page is used only while its SHA-256 is
// the one taken when the whole file was read and its digest checked, so nothing read later
// can differ from what was verified. A file changed or cut short on the disk since then
// makes the pages that no longer match read as zeros, and Damaged() true.
class CatalogPages {
 public:
  static constexpr std::size_t PAGE_BYTES = std::size_t{16} << 10;
  static constexpr std::size_t CACHED_PAGES = 64;  // 1 MiB
  // A page read from the file has the system read the ones after it ahead, in the background:
  // the catalog's tables are walked in order, and under memory pressure the system's cache
  // drops some of the file's pages, whose reads would otherwise wait for the disk (tens of
  // milliseconds while downloads write to it) on the thread that asked, mostly the main loop.
  static constexpr std::size_t READ_AHEAD_PAGES = 16;  // 256 KiB

  // The number of pages of a file of `size` bytes (the last one may be short).
  static std::size_t PageCount(std::uint64_t size) {
    return static_cast<std::size_t>((size + PAGE_BYTES - 1) / PAGE_BYTES);
  }

  // Takes `fd`, which it closes. `pageDigests[k]` is the SHA-256 of page k.
  CatalogPages(int fd, std::uint64_t size, std::vector<Digest> pageDigests);
  ~CatalogPages();
  CatalogPages(const CatalogPages&) = delete;
  CatalogPages& operator=(const CatalogPages&) = delete;

  std::uint64_t Size() const { return size_; }
  // Copies bytes [offset, offset + length) into `out`; a range beyond the file reads as zeros.
  // Safe from any thread.
  void Read(std::uint64_t offset, void* out, std::size_t length) const;
  bool Damaged() const;

 private:
  static constexpr std::uint16_t NO_SLOT = 0xffff;
  struct Slot {
    std::size_t page = SIZE_MAX;
    std::uint64_t lastUse = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
  };
  // The cached page `page`, read and checked when it is not cached.
  const std::uint8_t* Page(std::size_t page) const;

  int fd_;
  std::uint64_t size_;
  std::vector<Digest> pageDigests_;
  mutable std::mutex mutex_;
  mutable std::vector<Slot> slots_;
  mutable std::vector<std::uint16_t> slotOf_;  // per page: its slot, or NO_SLOT
  mutable std::uint64_t uses_ = 0;
  mutable bool damaged_ = false;
};

}  // namespace velmor::engine::content

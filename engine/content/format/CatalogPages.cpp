/*
 * Serves byte ranges of an open file through a small least-recently-used cache of checked pages.
 * Read clips the range to the file, takes the lock and copies page by page, while Page finds or
 * loads each one. slots_ holds the bytes and slotOf_ maps a page back to its slot, so the two must
 * change together under the mutex.
 */
#include "engine/content/format/CatalogPages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmor::engine::content {

CatalogPages::CatalogPages(int fd, std::uint64_t size, std::vector<Digest> pageDigests)
    : fd_(fd), size_(size), pageDigests_(std::move(pageDigests)) {
  static_assert(CACHED_PAGES < NO_SLOT);
  // A small file gets no more slots than it has pages. The digests must cover each page of `size`,
  // because Page indexes both per-page vectors without a range check.
  slots_.resize(std::min(CACHED_PAGES, pageDigests_.size()));
  slotOf_.assign(pageDigests_.size(), NO_SLOT);
}

CatalogPages::~CatalogPages() {
  if (fd_ >= 0) ::close(fd_);
}

bool CatalogPages::Damaged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return damaged_;
}

// Needs mutex_ held. The pointer stays good only until the next call, which may reuse the slot.
const std::uint8_t* CatalogPages::Page(std::size_t page) const {
  // Counting up first makes real stamps start at 1, so an unused slot with stamp 0 is chosen
  // before any loaded one.
  ++uses_;
  if (const std::uint16_t cached = slotOf_[page]; cached != NO_SLOT) {
    slots_[cached].lastUse = uses_;
    return slots_[cached].bytes.get();
  }
  std::size_t oldest = 0;
  for (std::size_t i = 1; i < slots_.size(); ++i) {
    if (slots_[i].lastUse < slots_[oldest].lastUse) oldest = i;
  }
  Slot* slot = &slots_[oldest];
  if (!slot->bytes) slot->bytes = std::make_unique<std::uint8_t[]>(PAGE_BYTES);
  // The evicted page must lose its mapping, or a later lookup of it would return the new page's
  // bytes.
  if (slot->page != SIZE_MAX) slotOf_[slot->page] = NO_SLOT;
  slot->page = page;
  slot->lastUse = uses_;
  const std::uint64_t begin = std::uint64_t{page} * PAGE_BYTES;
  // The last page may be short: with 40000 bytes, page 2 begins at 32768 and has 7232.
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(PAGE_BYTES, size_ - begin));
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n =
        ::pread(fd_, slot->bytes.get() + got, length - got, static_cast<off_t>(begin + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early; the short count then fails the check below.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != length || Sha256::Of(slot->bytes.get(), length) != pageDigests_[page]) {
    // Not what was verified: it is never used, and the page reads as zeros until it reads
    // back as it was.
    damaged_ = true;
    std::memset(slot->bytes.get(), 0, PAGE_BYTES);
    // The slot is left unmapped and oldest, so the next request for this page reads the disk
    // again, while damaged_ stays set.
    slot->page = SIZE_MAX;
    slot->lastUse = 0;
    return slot->bytes.get();
  }
  slotOf_[page] = static_cast<std::uint16_t>(oldest);
  if (begin + length < size_) {
    // Advice only: nothing depends on it being taken.
    ::posix_fadvise(fd_, static_cast<off_t>(begin + length),
                    static_cast<off_t>(READ_AHEAD_PAGES * PAGE_BYTES), POSIX_FADV_WILLNEED);
  }
  return slot->bytes.get();
}

void CatalogPages::Read(std::uint64_t offset, void* out, std::size_t length) const {
  auto* to = static_cast<std::uint8_t*>(out);
  if (offset >= size_) {
    std::memset(to, 0, length);
    return;
  }
  // Compared by subtraction because offset + length could wrap around.
  if (length > size_ - offset) {
    const auto inside = static_cast<std::size_t>(size_ - offset);
    std::memset(to + inside, 0, length - inside);
    length = inside;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  while (length > 0) {
    const auto page = static_cast<std::size_t>(offset / PAGE_BYTES);
    const auto within = static_cast<std::size_t>(offset % PAGE_BYTES);
    // Stops at the page's end: 10 bytes from offset 16380 take 4 from page 0, then 6 from page 1.
    const std::size_t n = std::min(length, PAGE_BYTES - within);
    std::memcpy(to, Page(page) + within, n);
    to += n;
    offset += n;
    length -= n;
  }
}

}  // namespace velmor::engine::content

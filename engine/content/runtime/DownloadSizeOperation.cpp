/*
 * Resolves each key to a range of catalog locations, gathers the bundles those locations need in a
 * set, and sums the sizes from that set. Start looks up the ranges and makes the first Walk; Step
 * repeats Walk once a frame until it returns true, and Publish then turns error_ or total_ into
 * the outcome. Two cursors survive between calls: key_ with next_ over the locations, and summed_
 * over the bundles met so far.
 */
#include "engine/content/runtime/DownloadSizeOperation.h"

#include <algorithm>

#include "engine/content/runtime/ContentState.h"
#include "engine/core/FrameLoop.h"

namespace velmor::engine::content {

std::shared_ptr<DownloadSizeOperation> DownloadSizeOperation::Start(std::vector<std::string> keys,
                                                                    std::size_t atStart,
                                                                    std::size_t perFrame) {
  std::shared_ptr<DownloadSizeOperation> op(new DownloadSizeOperation());
  // With a budget of 0 Walk would make no progress and Step would reschedule itself forever.
  op->perFrame_ = std::max<std::size_t>(perFrame, 1);
  ContentState& state = ContentState::Get();
  if (!state.catalog) {
    op->error_ = "The content system is not initialised";
    op->answered_ = true;
  } else {
    op->catalog_ = state.catalog;
    op->keys_ = std::move(keys);
    const Catalog& catalog = op->catalog_->catalog();
    op->found_.reserve(op->keys_.size());
    for (const std::string& key : op->keys_) {
      Range range;
      // A key the catalog does not know becomes an empty range: it adds nothing to the sum and is
      // no error.
      if (!catalog.FindPostings(key, range.start, range.count)) range = Range{};
      op->found_.push_back(range);
      op->toWalk_ += range.count;
    }
    op->seen_.Reset(catalog.BundleCount());
    // A short walk is made at once: its answer is known when the call returns.
    op->Walk(atStart);
  }
  // Completion is never synchronous: the caller adds its callbacks first.
  FrameLoop::Main().AtNextFrame([weak = std::weak_ptr<DownloadSizeOperation>(op)] {
    if (auto self = weak.lock()) self->Step();
  });
  return op;
}

void DownloadSizeOperation::Step() {
  // RunToCompletion may have finished the operation before this scheduled step runs.
  if (IsDone()) return;
  if (!Walk(perFrame_)) {
    FrameLoop::Main().AtNextFrame(
        [weak = std::weak_ptr<DownloadSizeOperation>(
             std::static_pointer_cast<DownloadSizeOperation>(shared_from_this()))] {
          if (auto self = weak.lock()) self->Step();
        });
    return;
  }
  Publish();
}

bool DownloadSizeOperation::Walk(std::size_t max) {
  if (answered_) return true;
  ContentState& state = ContentState::Get();
  if (!state.catalog || state.catalog->hash() != catalog_->hash()) {
    // Failed, not answered for the catalog it began with: a download now fetches the
    // bundles of the one in use.
    error_ = state.catalog ? CATALOG_CHANGED : "The content system is not initialised";
    answered_ = true;
    return true;
  }
  const Catalog& catalog = catalog_->catalog();
  std::size_t steps = 0;
  while (steps < max) {
    // Bundles met and not summed yet (a dependency closure adds several at once).
    const std::vector<std::uint32_t>& members = seen_.Members();
    // Sums before taking another location. With max 10 and a first location that needs 25 bundles,
    // one step goes to the location and 9 to bundles; summed_ stays at 9 and the next call goes on
    // from there.
    for (; summed_ < members.size() && steps < max; ++summed_, ++steps) {
      const std::uint32_t b = members[summed_];
      if (state.cached.Contains(b)) continue;
      if (!state.IsRemoteBundle(b)) continue;  // packed: read in place
      total_ += static_cast<std::int64_t>(catalog.BundleSize(b));
    }
    if (steps >= max) break;
    // Passes over finished and empty ranges. Emptying at_ forces a new read, since next_ starts at
    // 0 again for another key.
    while (key_ < found_.size() && next_ >= found_[key_].count) {
      ++key_;
      next_ = 0;
      at_ = {};
    }
    if (key_ >= found_.size()) break;
    if (next_ < blockStart_ || next_ >= blockStart_ + at_.size()) {
      // A range of 300 locations is read as 128, 128 and 44.
      const std::uint32_t n = std::min<std::uint32_t>(found_[key_].count - next_, BLOCK);
      if (block_.size() < n) block_.resize(BLOCK);
      at_ = catalog.Postings(found_[key_].start + next_, n, block_.data());
      blockStart_ = next_;
    }
    const std::uint32_t location = at_[next_++ - blockStart_];
    if (location < catalog.LocationCount()) catalog.AddLocationClosure(location, seen_);
    ++walked_;
    ++steps;
  }
  // If the budget ends exactly on the last bundle, key_ has not yet moved past its range, so this
  // returns false and the next call finishes.
  if (summed_ < seen_.Size() || key_ < found_.size()) return false;
  answered_ = true;
  seen_ = BundleSet();
  std::vector<std::uint32_t>().swap(block_);
  at_ = {};
  return true;
}

void DownloadSizeOperation::Publish() {
  if (IsDone()) return;
  if (!error_.empty()) {
    Fail(error_);
  } else {
    SucceedWith(total_);
  }
}

float DownloadSizeOperation::PercentComplete() const {
  if (IsDone() || answered_) return 1.0f;
  if (toWalk_ == 0) return 0.0f;
  // Below 1 until the answer is known, whatever the rounding.
  return std::min(0.99f, static_cast<float>(walked_) / static_cast<float>(toWalk_));
}

void DownloadSizeOperation::RunToCompletion() {
  // The largest size_t serves as no limit, so one call reaches the answer.
  Walk(static_cast<std::size_t>(-1));
  Publish();
}

}  // namespace velmor::engine::content

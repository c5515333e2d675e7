#include "engine/content/runtime/DownloadOperation.h"

#include <algorithm>

#include "engine/content/runtime/ContentIds.h"
#include "engine/content/runtime/ContentState.h"
#include "engine/core/FrameLoop.h"

namespace velmor::engine::content {

std::shared_ptr<DownloadOperation> DownloadOperation::Start(
    const std::vector<std::uint32_t>& bundleLocations) {
  std::shared_ptr<DownloadOperation> op(new DownloadOperation());
  ContentState& state = ContentState::Get();
  if (!state.catalog) {
    op->pendingError_ = "The content system is not initialised";
  } else {
    const Catalog& catalog = state.catalog->catalog();
    BundleSet seen(catalog.BundleCount());
    for (std::uint32_t location : bundleLocations) {
      const LocationView v = catalog.Location(location);
      if (v.bundle == Catalog::NO_BUNDLE || !seen.Insert(v.bundle)) continue;
      if (state.cached.Contains(v.bundle)) continue;
      const std::string id = state.ResolveBundle(location);
      if (!ContentIds::IsRemote(id)) continue;  // packed: read in place
      op->downloads_.push_back(state.DownloadFor(location, id));
      op->total_ += static_cast<std::int64_t>(catalog.Bundle(v.bundle).size);
    }
  }
  // Completion is never synchronous: the caller adds its callbacks first.
  FrameLoop::Main().AtNextFrame([weak = std::weak_ptr<DownloadOperation>(op)] {
    if (auto self = weak.lock()) self->StartMore();
  });
  return op;
}

void DownloadOperation::StartMore() {
  if (IsDone()) return;
  if (!pendingError_.empty()) {
    Fail(pendingError_);
    return;
  }
  std::weak_ptr<DownloadOperation> weak =
      std::static_pointer_cast<DownloadOperation>(shared_from_this());
  while (firstError_.empty() && next_ < downloads_.size() &&
         running_ < ContentSystem::MAX_CONCURRENT_DOWNLOADS) {
    const std::shared_ptr<BundleDownload>& d = downloads_[next_++];
    if (d->state() == BundleDownload::State::Done) continue;
    if (d->state() == BundleDownload::State::Failed) {
      firstError_ = d->error();
      break;
    }
    ++running_;
    ++unfinished_;
    d->AddVerifiedListener([weak](BundleDownload& done) {
      if (auto self = weak.lock()) self->OnBundleVerified(done);
    });
    d->AddListener([weak](BundleDownload& done) {
      if (auto self = weak.lock()) self->OnBundleDone(done);
    });
    d->Start();  // no-op when another operation already runs it
  }
  MaybeFinish();
}

// The slot is free once the bytes are verified; the commit runs on in the background.
void DownloadOperation::OnBundleVerified(BundleDownload&) {
  --running_;
  StartMore();
}

void DownloadOperation::OnBundleDone(BundleDownload& download) {
  --unfinished_;
  if (download.state() == BundleDownload::State::Failed && firstError_.empty()) {
    firstError_ = download.error();
  }
  StartMore();
}

void DownloadOperation::MaybeFinish() {
  if (IsDone() || unfinished_ > 0) return;
  if (!firstError_.empty()) {
    Fail(firstError_);
  } else if (next_ >= downloads_.size()) {
    Succeed();
  }
}

float DownloadOperation::PercentComplete() const { return GetDownloadStatus().Percent(); }

DownloadStatus DownloadOperation::GetDownloadStatus() const {
  DownloadStatus s;
  s.TotalBytes = total_;
  s.IsDone = IsDone();
  std::int64_t sum = 0;
  std::int64_t resumed = 0;
  for (const auto& d : downloads_) {
    sum += static_cast<std::int64_t>(d->Credited());
    resumed += static_cast<std::int64_t>(d->Resumed());
  }
  reported_ = std::max(reported_, std::min(sum, total_));
  s.DownloadedBytes = reported_;
  s.ResumedBytes = std::min(resumed, reported_);
  return s;
}

void DownloadOperation::RunToCompletion() {
  ContentState& state = ContentState::Get();
  if (next_ == 0 && running_ == 0) StartMore();
  std::size_t from = 0;  // everything before it has left the transfer stage
  while (!IsDone()) {
    bool ran = false;
    while (from < next_ && downloads_[from]->state() != BundleDownload::State::Running) ++from;
    // Wait on the transfer closest to its end, so a slow one does not hold up the others'
    // completions (and with them the start of the next bundles).
    std::shared_ptr<BundleDownload> pick;
    double best = -1;
    for (std::size_t i = from; i < next_; ++i) {
      const auto& d = downloads_[i];
      if (d->state() != BundleDownload::State::Running) continue;
      const double done = static_cast<double>(d->Credited()) /
                          static_cast<double>(std::max<std::uint64_t>(d->target().size, 1));
      if (done > best) {
        best = done;
        pick = d;
      }
    }
    if (pick) ran = pick->RunRequestBlocking();
    if (!ran) state.Committer().WaitIdle();
    state.PollCommits();
    if (!ran && !IsDone()) {
      bool waiting = false;
      for (const auto& d : downloads_) {
        waiting = waiting || d->state() == BundleDownload::State::Committing;
      }
      if (!waiting) {
        StartMore();
        if (!IsDone() && unfinished_ > 0) {
          bool any = false;
          for (const auto& d : downloads_) {
            any = any || d->state() == BundleDownload::State::Running ||
                  d->state() == BundleDownload::State::Committing;
          }
          if (!any) Fail("bundle download stalled");
        }
      }
    }
  }
}

}  // namespace velmor::engine::content

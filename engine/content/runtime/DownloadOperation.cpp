#include "engine/content/runtime/DownloadOperation.h"

#include <algorithm>
#include <limits>

#include "engine/content/runtime/ContentIds.h"
#include "engine/content/runtime/ContentState.h"
#include "engine/core/FrameLoop.h"

namespace velmor::engine::content {

std::shared_ptr<DownloadOperation> DownloadOperation::Start(std::vector<std::uint32_t> locations,
                                                           bool withDependencies) {
  std::shared_ptr<DownloadOperation> op(new DownloadOperation());
  ContentState& state = ContentState::Get();
  if (!state.catalog) {
    op->pendingError_ = "The content system is not initialised";
    op->preparing_ = false;
  } else {
    state.CheckCacheFolderAgain();
    op->given_ = std::move(locations);
    op->withDependencies_ = withDependencies;
    op->seen_.Reset(state.catalog->catalog().BundleCount());
    // A list of up to PREPARE_AT_START locations is made at once: its total is known when
    // the call returns. A longer one goes on over the next frames.
    op->Prepare(PREPARE_AT_START);
  }
  // Completion is never synchronous: the caller adds its callbacks first.
  FrameLoop::Main().AtNextFrame([weak = std::weak_ptr<DownloadOperation>(op)] {
    if (auto self = weak.lock()) self->Step();
  });
  return op;
}

void DownloadOperation::Step() {
  if (IsDone()) return;
  if (preparing_ && !Prepare(PREPARE_PER_FRAME)) {
    FrameLoop::Main().AtNextFrame([weak = std::weak_ptr<DownloadOperation>(
                                       std::static_pointer_cast<DownloadOperation>(
                                           shared_from_this()))] {
      if (auto self = weak.lock()) self->Step();
    });
    return;
  }
  StartMore();
}

bool DownloadOperation::Prepare(std::size_t max) {
  if (!preparing_) return true;
  ContentState& state = ContentState::Get();
  if (!state.catalog) {
    pendingError_ = "The content system is not initialised";
  } else {
    const Catalog& catalog = state.catalog->catalog();
    if (seen_.Universe() != catalog.BundleCount()) seen_.Reset(catalog.BundleCount());
    auto add = [&](std::uint32_t bundle) {
      if (bundle == Catalog::NO_BUNDLE || !seen_.Insert(bundle)) return;
      if (state.cached.Contains(bundle)) return;
      if (!state.IsRemoteBundle(bundle)) return;  // packed: read in place
      locations_.push_back(catalog.BundleLocation(bundle));
      total_ += static_cast<std::int64_t>(catalog.BundleSize(bundle));
    };
    const std::size_t end = std::min(given_.size(), prepared_ + max);
    std::vector<std::uint32_t> dependencies;
    for (; prepared_ < end; ++prepared_) {
      const std::uint32_t location = given_[prepared_];
      if (location >= catalog.LocationCount()) continue;
      add(catalog.BundleOf(location));
      if (!withDependencies_) continue;
      catalog.Dependencies(location, dependencies);
      for (std::uint32_t d : dependencies) {
        if (d < catalog.LocationCount()) add(catalog.BundleOf(d));
      }
    }
    if (prepared_ < given_.size()) return false;
  }
  preparing_ = false;
  std::vector<std::uint32_t>().swap(given_);
  seen_ = BundleSet();
  return true;
}

bool DownloadOperation::InFlightFull() const {
  if (active_.size() >= ContentState::Get().unfinishedPerDownload) return true;
  const int running = static_cast<int>(started_.size());
  if (running < MIN_IN_FLIGHT) return false;
  return running >= MAX_IN_FLIGHT || runningBytes_ >= MAX_BYTES_IN_FLIGHT;
}

void DownloadOperation::StartMore() {
  if (IsDone() || preparing_) return;
  if (!pendingError_.empty()) {
    Fail(pendingError_);
    return;
  }
  ContentState& state = ContentState::Get();
  std::weak_ptr<DownloadOperation> weak =
      std::static_pointer_cast<DownloadOperation>(shared_from_this());
  int starts = 0;
  while (firstError_.empty() && next_ < locations_.size() && !InFlightFull()) {
    if (starts == startsPerCall_) {
      // Posted work with time left in its frame goes on; anything else posts the rest.
      const MainQueue& queue = FrameLoop::Main().Queue();
      if (!queue.HasDeadline() || queue.PastDeadline()) {
        PostStartMore();
        break;
      }
      starts = 0;
    }
    const std::uint32_t location = locations_[next_++];
    if (!state.catalog) {
      firstError_ = "The content system is not initialised";
      break;
    }
    const Catalog& catalog = state.catalog->catalog();
    const std::uint32_t bundle = catalog.BundleOf(location);
    if (bundle == Catalog::NO_BUNDLE) continue;  // only from a damaged catalog file
    const std::uint64_t size = catalog.BundleSize(bundle);
    // Landed meanwhile through another download of it.
    if (state.cached.Contains(bundle)) {
      endedBytes_ += static_cast<std::int64_t>(size);
      continue;
    }
    const std::string id = state.ResolveBundle(location);
    if (!ContentIds::IsRemote(id)) {  // the hook now reads it in place
      endedBytes_ += static_cast<std::int64_t>(size);
      continue;
    }
    std::shared_ptr<BundleDownload> d = state.DownloadFor(location, id);
    if (d->state() == BundleDownload::State::Done) {
      endedBytes_ += static_cast<std::int64_t>(size);
      continue;
    }
    if (d->state() == BundleDownload::State::Failed) {
      firstError_ = d->error();
      break;
    }
    const auto [entry, added] = active_.emplace(d.get(), Active{d});
    if (!added) continue;  // listed twice
    Active& active = entry->second;  // stays where it is while other entries come and go
    if (d->state() == BundleDownload::State::Committing) {
      NoteCommitting(active);
    } else {
      runningBytes_ += size;
    }
    d->AddVerifiedListener([weak](BundleDownload& done) {
      if (auto self = weak.lock()) self->OnBundleVerified(done);
    });
    d->AddListener([weak](BundleDownload& done) {
      if (auto self = weak.lock()) self->OnBundleDone(done);
    });
    d->Start();  // no-op when another operation already runs it
    ++starts;
    // Still transferring, so none of its listeners has run: its entry is there.
    if (d->state() == BundleDownload::State::Running) {
      active.started = started_.insert(started_.end(), d.get());
    }
  }
  MaybeFinish();
}

void DownloadOperation::PostStartMore() {
  if (startMorePosted_) return;
  startMorePosted_ = true;
  FrameLoop::Main().Queue().Post([weak = std::weak_ptr<DownloadOperation>(
                                      std::static_pointer_cast<DownloadOperation>(
                                          shared_from_this()))] {
    if (auto self = weak.lock()) {
      self->startMorePosted_ = false;
      self->StartMore();
    }
  });
}

void DownloadOperation::LeaveStarted(Active& active) {
  if (!active.started) return;
  started_.erase(*active.started);
  active.started.reset();
}

void DownloadOperation::NoteCommitting(Active& active) {
  if (active.committing) return;
  active.committing = true;
  active.credited = active.download->Credited();
  active.resumed = active.download->Resumed();
  committingBytes_ += static_cast<std::int64_t>(active.credited);
  committingResumed_ += static_cast<std::int64_t>(active.resumed);
}

// The slot is free once the bytes are verified; the commit runs on in the background.
void DownloadOperation::OnBundleVerified(BundleDownload& download) {
  runningBytes_ -= std::min(runningBytes_, download.target().size);
  if (auto it = active_.find(&download); it != active_.end()) {
    LeaveStarted(it->second);
    if (download.state() == BundleDownload::State::Committing) NoteCommitting(it->second);
  }
  StartMore();
  // Nothing of ours still transferring: the last parts need not wait for more to join them.
  if (started_.empty()) ContentState::Get().Committer().CommitNow();
}

void DownloadOperation::OnBundleDone(BundleDownload& download) {
  auto it = active_.find(&download);
  if (it == active_.end()) return;
  // Keeps the download alive until its listeners have all run.
  std::shared_ptr<BundleDownload> keep = std::move(it->second.download);
  LeaveStarted(it->second);
  if (it->second.committing) {
    committingBytes_ -= static_cast<std::int64_t>(it->second.credited);
    committingResumed_ -= static_cast<std::int64_t>(it->second.resumed);
  }
  active_.erase(it);
  endedBytes_ += static_cast<std::int64_t>(download.Credited());
  endedResumed_ += static_cast<std::int64_t>(download.Resumed());
  if (download.state() == BundleDownload::State::Failed && firstError_.empty()) {
    firstError_ = download.error();
  }
  StartMore();
}

void DownloadOperation::MaybeFinish() {
  if (IsDone() || !active_.empty()) return;
  if (!firstError_.empty()) {
    Fail(firstError_);
  } else if (next_ >= locations_.size()) {
    Succeed();
  }
}

float DownloadOperation::PercentComplete() const { return GetDownloadStatus().Percent(); }

DownloadStatus DownloadOperation::GetDownloadStatus() const {
  DownloadStatus s;
  s.TotalBytes = total_;
  s.IsDone = IsDone();
  if (preparing_ && !s.IsDone) {
    // A long list still being made: nothing has started, and the total grows to its final
    // value within a few frames (never 0, which reads as nothing left to download).
    s.TotalBytes = std::max<std::int64_t>(total_, 1);
    return s;
  }
  std::int64_t sum = endedBytes_ + committingBytes_;
  std::int64_t resumed = endedResumed_ + committingResumed_;
  for (const BundleDownload* d : started_) {
    if (d->state() != BundleDownload::State::Running) continue;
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
  startsPerCall_ = std::numeric_limits<int>::max();
  Prepare(given_.size());
  if (next_ == 0 && active_.empty()) StartMore();
  while (!IsDone()) {
    // Wait on the oldest transfer still running: the next to end, so the slots it and those
    // before it free are refilled at once. Each completion costs the same whatever the number
    // of bundles started or queued for commit.
    bool ran = false;
    for (BundleDownload* listed : started_) {
      // Holds the download while its completion runs (which takes it out of the list: nothing
      // walks on after it); false when it has no request to wait on, so the next one is tried.
      const std::shared_ptr<BundleDownload> d = listed->shared_from_this();
      if (d->state() == BundleDownload::State::Running && d->RunRequestBlocking()) {
        ran = true;
        break;
      }
    }
    if (ran) {
      state.PollCommits();
      continue;
    }
    // Nothing of ours transferring: what is left is committing, or stalled.
    bool committing = false;
    for (const auto& [_, a] : active_) {
      committing = committing || a.download->state() == BundleDownload::State::Committing;
    }
    state.Committer().WaitIdle();
    state.PollCommits();
    if (!IsDone() && !committing) {
      StartMore();
      if (!IsDone()) {
        bool any = false;
        for (const auto& [_, a] : active_) {
          const BundleDownload::State state = a.download->state();
          any = any || state == BundleDownload::State::Running ||
                state == BundleDownload::State::Committing;
        }
        if (!any) Fail("bundle download stalled");
      }
    }
  }
}

}  // namespace velmor::engine::content

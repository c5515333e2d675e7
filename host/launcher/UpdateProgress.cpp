/*
 * Holds one process-wide snapshot of the update and, while downloading, a callback through which
 * Current() overlays live figures on a copy. Asking, Downloading and Reset start from a fresh
 * snapshot; Finished freezes the last figures instead. Nothing here locks, so calls belong on one
 * thread.
 */
#include "host/launcher/UpdateProgress.h"

#include <algorithm>
#include <utility>

namespace velmor::host {

namespace {

struct State {
  UpdateProgress last;
  std::function<engine::content::DownloadStatus()> live;
};

State& S() {
  static State s;
  return s;
}

}  // namespace

UpdateProgress UpdateProgress::Current() {
  State& s = S();
  UpdateProgress p = s.last;
  if (p.phase == Phase::Downloading && s.live) {
    const engine::content::DownloadStatus status = s.live();
    // The two clamps keep resumed <= downloaded <= total, so FetchedBytes() is not negative: with
    // a total of 100, a status of 120 downloaded and 30 resumed gives 100, 30 and 70 fetched.
    p.downloadedBytes = std::min(status.DownloadedBytes, p.totalBytes);
    p.resumedBytes = std::min(status.ResumedBytes, p.downloadedBytes);
    p.downloadEnded = status.IsDone;
  }
  return p;
}

void UpdateProgress::Asking(std::int64_t totalBytes) {
  State& s = S();
  s.live = nullptr;
  s.last = UpdateProgress{};
  s.last.phase = Phase::Asking;
  s.last.totalBytes = totalBytes;
}

void UpdateProgress::Downloading(std::int64_t totalBytes,
                                 std::function<engine::content::DownloadStatus()> status) {
  State& s = S();
  s.last = UpdateProgress{};
  s.last.phase = Phase::Downloading;
  s.last.totalBytes = totalBytes;
  s.live = std::move(status);
}

void UpdateProgress::Finished(bool failed) {
  State& s = S();
  // The figures as they stood at the end.
  UpdateProgress end = Current();
  end.phase = failed ? Phase::Failed : Phase::Done;
  end.downloadEnded = true;
  if (!failed) end.downloadedBytes = end.totalBytes;
  s.last = end;
  // Dropped only after Current() above has read it; this also releases whatever the callback
  // captured.
  s.live = nullptr;
}

void UpdateProgress::Reset() {
  State& s = S();
  s.last = UpdateProgress{};
  s.live = nullptr;
}

const char* UpdatePhaseName(UpdateProgress::Phase phase) {
  switch (phase) {
    case UpdateProgress::Phase::Idle:
      return "idle";
    case UpdateProgress::Phase::Asking:
      return "asking";
    case UpdateProgress::Phase::Downloading:
      return "downloading";
    case UpdateProgress::Phase::Done:
      return "done";
    case UpdateProgress::Phase::Failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators.
  return "idle";
}

}  // namespace velmor::host

#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content/format/BundleSet.h"
#include "engine/content/runtime/BundleDownload.h"
#include "engine/content/runtime/ContentOperation.h"

namespace velmor::engine::content {

// Downloads a set of bundle locations of the current catalog (internal): the ones neither
// cached nor packed. After the first failure no new bundle starts; the operation fails with
// that error once the running ones have ended.
//
// The locations it is given are turned into the bundles to fetch a bounded number a frame
// (PREPARE_PER_FRAME; a short list at once), so a list of every location of a big catalog
// costs no long frame; the transfers start once that is done, when the total is known, so the
// progress is exact from the first byte.
//
// Its state is flat: the locations still to start, in one array, and running totals. A
// BundleDownload exists only from its start until it has ended (the requests in flight and
// the commits queued), so memory does not grow with the number of bundles. The requests in
// flight are bounded by a count and by their bytes: many small bundles keep the connections
// busy between two frames (the next requests are started when the main loop sees the last
// ones end), a few big ones do not queue much behind each connection. Those waiting for their
// commit are bounded too (ContentState::unfinishedPerDownload, with the ones in flight).
class DownloadOperation : public ContentOperation {
 public:
  // At most this many requests in flight, and no new one once their bytes reach
  // MAX_BYTES_IN_FLIGHT (at least MIN_IN_FLIGHT run whatever their size).
  static constexpr int MAX_IN_FLIGHT = 256;
  static constexpr int MIN_IN_FLIGHT = 8;
  static constexpr std::uint64_t MAX_BYTES_IN_FLIGHT = 16u << 20;
  // New transfers started at a time (each costs its request and its part). Posted work goes on
  // by as many again while its frame's time for posted work lasts; otherwise the rest of a
  // window that opens at once (the start, a big bundle done) follows in posted work.
  static constexpr int STARTS_PER_PIECE = 16;

  // Locations looked at per frame while the list of bundles to fetch is made, and at the
  // start (a list no longer is made at once: its total is known when Start returns).
  static constexpr std::size_t PREPARE_PER_FRAME = 8192;
  static constexpr std::size_t PREPARE_AT_START = 4096;

  // `locations`: location indices of the catalog in use; each stands for its bundle and, with
  // `withDependencies`, those of its dependencies (duplicates are ignored).
  static std::shared_ptr<DownloadOperation> Start(std::vector<std::uint32_t> locations,
                                                  bool withDependencies = false);

  float PercentComplete() const override;
  DownloadStatus GetDownloadStatus() const override;

 protected:
  void RunToCompletion() override;

 private:
  DownloadOperation() : ContentOperation("bundle download") {}
  void Step();
  // Looks at up to `max` more of the given locations; true once all have been.
  bool Prepare(std::size_t max);
  void StartMore();
  // Runs StartMore as posted work, once however often it is asked for before it runs.
  void PostStartMore();
  void OnBundleVerified(BundleDownload& download);
  struct Active;
  // Counts a committing download's bytes in the committing totals (once).
  void NoteCommitting(Active& active);
  void OnBundleDone(BundleDownload& download);
  void MaybeFinish();
  // Takes a download out of started_ once its transfer has ended.
  void LeaveStarted(Active& active);
  // No more starts for now: the limits in flight, or the bundles not yet committed.
  bool InFlightFull() const;

  // The given locations while they are turned into locations_, and the bundles met so far.
  std::vector<std::uint32_t> given_;
  std::size_t prepared_ = 0;
  bool withDependencies_ = false;
  bool preparing_ = true;
  BundleSet seen_;
  std::vector<std::uint32_t> locations_;  // bundle locations to fetch, in order
  std::size_t next_ = 0;
  // Started and not yet ended (transferring or committing). A committing one's bytes no longer
  // change: they are added to the committing totals once, so the progress looks only at the
  // transfers (in started_), not at every bundle waiting for its commit.
  struct Active {
    std::shared_ptr<BundleDownload> download;
    bool committing = false;
    std::uint64_t credited = 0;  // when it began committing
    std::uint64_t resumed = 0;
    std::optional<std::list<BundleDownload*>::iterator> started{};  // while it transfers
  };
  std::unordered_map<const BundleDownload*, Active> active_;
  std::int64_t committingBytes_ = 0;
  std::int64_t committingResumed_ = 0;
  // Of those, the transferring ones in the order they started, for the in-flight limits, the
  // progress and the blocking wait: the connections take requests in that order, so the oldest
  // is the next to end. Each leaves it when its transfer ends, in whatever order (active_ holds
  // it until then), so a slow one never keeps those that ended after it.
  std::list<BundleDownload*> started_;
  std::uint64_t runningBytes_ = 0;  // their sizes
  std::int64_t total_ = 0;
  std::int64_t endedBytes_ = 0;    // credited by the bundles that have ended
  std::int64_t endedResumed_ = 0;  // of those, resumed from an earlier run's parts
  std::string firstError_;
  mutable std::int64_t reported_ = 0;
  std::string pendingError_;
  // STARTS_PER_PIECE, or no limit while RunToCompletion waits (nothing runs posted work then).
  int startsPerCall_ = STARTS_PER_PIECE;
  bool startMorePosted_ = false;
};

}  // namespace velmor::engine::content

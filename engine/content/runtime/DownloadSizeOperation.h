#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/content/format/BundleSet.h"
#include "engine/content/runtime/ContentOperation.h"
#include "engine/content/runtime/LoadedCatalog.h"

namespace velmor::engine::content {

// The download size of a list of keys or labels as an operation (internal): the bytes of the
// bundles their locations need, dependencies included, that are neither cached nor packed,
// each bundle counted once. The same sum as ContentSystem::GetDownloadSize, made a bounded
// number of steps a frame (WALK_PER_FRAME; a short walk at once, so a small query knows its
// answer when Start returns), so a label naming every location of a big catalog costs no long
// frame. PercentComplete() is the share walked: 1 once the answer is known, even before the
// operation completes in the next frame.
//
// It answers for the catalog it started with. A new catalog installed meanwhile (a
// re-initialise with another catalog hash) fails it: its sum would be of bundles that are no
// longer the ones a download fetches. A re-initialise with the same catalog goes on (the
// bundle indices are the same). A bundle that lands in the cache after it was counted stays
// counted.
class DownloadSizeOperation : public ContentResultOperation<std::int64_t> {
 public:
  // Steps per frame and at the start: one per location looked at and one per bundle met.
  static constexpr std::size_t WALK_PER_FRAME = 32768;
  static constexpr std::size_t WALK_AT_START = 4096;

  // Location entries read from the catalog at a time.
  static constexpr std::uint32_t BLOCK = 128;

  static constexpr const char* CATALOG_CHANGED =
      "The content catalog changed while the download size was counted";

  // `atStart` steps are walked before Start returns, `perFrame` in each frame after.
  static std::shared_ptr<DownloadSizeOperation> Start(std::vector<std::string> keys,
                                                      std::size_t atStart = WALK_AT_START,
                                                      std::size_t perFrame = WALK_PER_FRAME);

  float PercentComplete() const override;

 protected:
  void RunToCompletion() override;

 private:
  DownloadSizeOperation() : ContentResultOperation<std::int64_t>("download size") {}
  void Step();
  // Walks up to `max` more steps; true once the answer is known (or the query has failed).
  bool Walk(std::size_t max);
  void Publish();

  std::vector<std::string> keys_;
  std::shared_ptr<const LoadedCatalog> catalog_;  // the one it answers for
  // The posting range of each key's locations in catalog_ (read a block at a time).
  struct Range {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
  };
  std::vector<Range> found_;
  std::size_t key_ = 0;                // the key being walked
  std::uint32_t next_ = 0;             // the next of its locations
  std::vector<std::uint32_t> block_;   // room for a block read from a catalog on disk
  std::span<const std::uint32_t> at_;  // the block holding locations [blockStart_, ...)
  std::uint32_t blockStart_ = 0;
  BundleSet seen_;
  std::size_t summed_ = 0;  // members of seen_ already added to total_
  std::int64_t total_ = 0;
  std::size_t perFrame_ = WALK_PER_FRAME;
  std::size_t walked_ = 0;  // locations looked at
  std::size_t toWalk_ = 0;  // of all keys
  bool answered_ = false;
  std::string error_;
};

}  // namespace velmor::engine::content

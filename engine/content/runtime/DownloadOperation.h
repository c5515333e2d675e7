#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/runtime/BundleDownload.h"
#include "engine/content/runtime/ContentOperation.h"

namespace velmor::engine::content {

// Downloads a set of bundle locations of the current catalog (internal): the ones neither
// cached nor packed, at most ContentSystem::MAX_CONCURRENT_DOWNLOADS at a time. After the
// first failure no new bundle starts; the operation fails with that error once the running
// ones have ended.
class DownloadOperation : public ContentOperation {
 public:
  // `bundleLocations`: location indices of bundle locations (duplicates are ignored).
  static std::shared_ptr<DownloadOperation> Start(
      const std::vector<std::uint32_t>& bundleLocations);

  float PercentComplete() const override;
  DownloadStatus GetDownloadStatus() const override;

 protected:
  void RunToCompletion() override;

 private:
  DownloadOperation() : ContentOperation("bundle download") {}
  void StartMore();
  void OnBundleVerified(BundleDownload& download);
  void OnBundleDone(BundleDownload& download);
  void MaybeFinish();

  std::vector<std::shared_ptr<BundleDownload>> downloads_;
  std::size_t next_ = 0;
  int running_ = 0;     // started, still transferring
  int unfinished_ = 0;  // started, not yet in the cache (or failed)
  std::int64_t total_ = 0;
  std::string firstError_;
  mutable std::int64_t reported_ = 0;
  std::string pendingError_;
};

}  // namespace velmor::engine::content

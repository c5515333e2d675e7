#pragma once

#include <cstdint>

namespace velmor::engine::content {

// Progress of a download operation. Counts only the bytes this download fetches: bundles
// already in the cache are not part of TotalBytes. DownloadedBytes never goes backwards.
struct DownloadStatus {
  std::int64_t TotalBytes = 0;
  std::int64_t DownloadedBytes = 0;
  // Of DownloadedBytes, those a previous run had stored and this one resumed from: on disk
  // already, not fetched now (no part of a download speed).
  std::int64_t ResumedBytes = 0;
  bool IsDone = false;

  // 0..1; 1 when there is nothing to download or the download is done.
  float Percent() const {
    if (IsDone || TotalBytes <= 0) return 1.0f;
    return static_cast<float>(static_cast<double>(DownloadedBytes) /
                              static_cast<double>(TotalBytes));
  }
};

}  // namespace velmor::engine::content

// What an integrator's own screen reads while the launcher updates: the host's progress,
// polled on the main loop. Here the launcher's side is played by hand to show each state.
#include <cstdio>

#include "host/launcher/UpdateProgress.h"

using velmor::host::UpdateProgress;

static void Show() {
  const UpdateProgress p = UpdateProgress::Current();
  std::printf("%s: %lld of %lld bytes (%lld resumed, %lld fetched now)\n",
              velmor::host::UpdatePhaseName(p.phase), static_cast<long long>(p.downloadedBytes),
              static_cast<long long>(p.totalBytes), static_cast<long long>(p.resumedBytes),
              static_cast<long long>(p.FetchedBytes()));
}

int main() {
  Show();
  UpdateProgress::Asking(4096);
  Show();
  UpdateProgress::Downloading(4096, [] {
    velmor::engine::content::DownloadStatus status;
    status.TotalBytes = 4096;
    status.DownloadedBytes = 3072;
    status.ResumedBytes = 1024;
    return status;
  });
  Show();
  UpdateProgress::Finished(false);
  Show();
  return 0;
}

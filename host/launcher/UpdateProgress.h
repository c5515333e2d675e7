#pragma once
// What the launcher's resource update is doing, for whoever shows it besides the launcher's own
// view: the player's terminal screen, an integrator's UI, a CI log. Read it on the main loop;
// it reads the live download at the moment of the call.

#include <cstdint>
#include <functional>

#include "engine/content/runtime/DownloadStatus.h"

namespace velmor::host {

struct UpdateProgress {
  enum class Phase {
    Idle,         // no update has been decided on yet
    Asking,       // the launcher asks whether to download (a large download off WiFi)
    Downloading,  // bundles are being fetched
    Done,         // the download finished
    Failed,       // the download failed
  };

  Phase phase = Phase::Idle;
  std::int64_t totalBytes = 0;       // the update's size (the size query's answer)
  std::int64_t downloadedBytes = 0;  // on disk so far, resumed bytes included
  std::int64_t resumedBytes = 0;     // of those, left by an earlier run and resumed from
  // The download itself has ended: every bundle is in the cache (or it failed). The launcher
  // sees it at its next progress poll (a tenth of a second at most), and only then is the phase
  // Done or Failed.
  bool downloadEnded = false;

  // Bytes this run fetched from the network.
  std::int64_t FetchedBytes() const { return downloadedBytes - resumedBytes; }

  static UpdateProgress Current();

  // The launcher's side.
  static void Asking(std::int64_t totalBytes);
  static void Downloading(std::int64_t totalBytes,
                          std::function<engine::content::DownloadStatus()> status);
  static void Finished(bool failed);
  static void Reset();
};

const char* UpdatePhaseName(UpdateProgress::Phase phase);

}  // namespace velmor::host

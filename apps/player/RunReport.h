#pragma once
// The facts of one run of the player: when each phase of the start was reached (seconds since
// the player started), read from the launcher's own log lines and from the player's watch of
// the scenes; the download size the launcher asked for; bytes fetched; the longest frames.
// Written as JSON for the demo's summary and the benchmarks.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "engine/log/Log.h"

namespace velmor::player {

class RunReport {
 public:
  // Phase marks.
  static constexpr const char* VERSION_CHECK = "versionCheck";
  static constexpr const char* CONTENT_READY = "contentReady";
  static constexpr const char* SIZE_KNOWN = "sizeKnown";
  // The download itself ended, as the player's frames see it; the launcher's progress poll,
  // every tenth of a second, sees it done up to that much later (DOWNLOAD_DONE).
  static constexpr const char* BUNDLES_DONE = "bundlesDone";
  static constexpr const char* DOWNLOAD_DONE = "downloadDone";
  static constexpr const char* SCENE_ACTIVE = "sceneActive";
  static constexpr const char* GAME_STARTED = "gameStarted";
  static constexpr const char* END = "end";

  RunReport();
  ~RunReport();
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // Seconds since the report was created.
  double Now() const;
  // The first time a mark is reached counts.
  void Mark(const std::string& name);
  std::optional<double> At(const std::string& name) const;

  // The size the launcher's download-size query answered (bytes), once it did.
  std::optional<std::int64_t> DownloadSize() const;
  bool NothingToDownload() const;

  // Fills in the marks from one log line of the launcher.
  void OnLogLine(const std::string& line);

  // Frame timing, fed by the player's loop (real seconds of one frame's work).
  // A download frame longer than this misses a 60 fps frame with some margin left.
  static constexpr double SLOW_FRAME_SECONDS = 0.020;
  void AddFrame(double seconds, bool downloading);

  int exitStatus = 0;
  std::int64_t fetchedBytes = 0;  // bundle bytes fetched from the network in this run
  std::int64_t resumedBytes = 0;  // bundle bytes an earlier run left that this one resumed from
  std::string greeting;
  // The kind of the launcher's latest failure ("none", "network", "disk-full", ...).
  std::string failure = "none";
  std::int64_t peakRssKiB = 0;

  std::string ToJson() const;
  // Through a temp file and a rename.
  bool WriteFile(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, double> marks_;
  std::optional<std::int64_t> downloadSize_;
  bool nothingToDownload_ = false;
  double longestFrame_ = 0;
  double longestDownloadFrame_ = 0;
  double longestDownloadFrameEnd_ = 0;  // when it ended, seconds since the start
  std::int64_t downloadFrames_ = 0;
  std::int64_t slowDownloadFrames_ = 0;  // of those, longer than SLOW_FRAME_SECONDS
  std::int64_t frames_ = 0;
  std::int64_t startNs_ = 0;
  engine::Log::HookId hook_ = 0;
};

}  // namespace velmor::player

/*
 * Collects the timings and counters of a run and turns them into JSON. Phase marks arrive by two
 * ways: the log hook set in the constructor passes each line to OnLogLine, and other code can call
 * Mark directly. AddFrame adds the frame statistics. One mutex guards the private data, while the
 * public fields are plain members that the owner fills in before ToJson or WriteFile.
 */
#include "apps/player/RunReport.h"

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "engine/app/FileSystem.h"

namespace velmor::player {

namespace {

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

RunReport::RunReport() : startNs_(SteadyNs()) {
  // The hook keeps this object's address, which is why the class cannot be copied and the
  // destructor has to remove the hook. startNs_ is set before it, so even the first line gets a
  // valid time.
  hook_ = engine::Log::AddHook([this](const std::string& condition, const std::string&,
                                      engine::LogType) { OnLogLine(condition); });
}

RunReport::~RunReport() { engine::Log::RemoveHook(hook_); }

double RunReport::Now() const { return static_cast<double>(SteadyNs() - startNs_) / 1e9; }

void RunReport::Mark(const std::string& name) {
  // Read before waiting for the lock, so that a wait does not shift the mark.
  const double now = Now();
  std::lock_guard<std::mutex> lock(mutex_);
  // emplace leaves an existing entry alone: a mark set at 4 s stays 4 s when it is reached again
  // at 9 s.
  marks_.emplace(name, now);
}

std::optional<double> RunReport::At(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = marks_.find(name);
  if (it == marks_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> RunReport::DownloadSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloadSize_;
}

bool RunReport::NothingToDownload() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nothingToDownload_;
}

void RunReport::OnLogLine(const std::string& line) {
  // The launcher's own lines that open or close a phase.
  if (StartsWith(line, "checkVersion time = ")) {
    Mark(VERSION_CHECK);
  } else if (StartsWith(line, "InitializeAsync use ")) {
    Mark(CONTENT_READY);
  } else if (StartsWith(line, "sizeHandlet ----Result size =: ")) {
    const std::string number = line.substr(std::string("sizeHandlet ----Result size =: ").size());
    // Mark locks the same non-recursive mutex, so it has to run before the lock below; swapped,
    // the thread would block on itself.
    Mark(SIZE_KNOWN);
    std::lock_guard<std::mutex> lock(mutex_);
    downloadSize_ = std::strtoll(number.c_str(), nullptr, 10);
  } else if (line == "没有资源需要更新") {
    std::lock_guard<std::mutex> lock(mutex_);
    nothingToDownload_ = true;
  } else if (StartsWith(line, "UpdateFinish ================ use ")) {
    // The poll can see the download done in the frame it ended in, before the frame's end where
    // the player looks for it: it had ended by now at the latest.
    Mark(BUNDLES_DONE);
    Mark(DOWNLOAD_DONE);
  }
}

// A 25 ms download frame after the third counts in downloadFrames_ and slowDownloadFrames_. The
// same frame outside a download only adds to frames_ and may raise longestFrame_.
void RunReport::AddFrame(double seconds, bool downloading) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++frames_;
  // The first frames load the scene and open files; they say nothing about the loop.
  if (frames_ <= 3) return;
  if (seconds > longestFrame_) longestFrame_ = seconds;
  if (!downloading) return;
  ++downloadFrames_;
  if (seconds > SLOW_FRAME_SECONDS) ++slowDownloadFrames_;
  if (seconds > longestDownloadFrame_) {
    longestDownloadFrame_ = seconds;
    longestDownloadFrameEnd_ = static_cast<double>(SteadyNs() - startNs_) / 1e9;
  }
}

std::string RunReport::ToJson() const {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json j;
  j["exitStatus"] = exitStatus;
  j["marks"] = marks_;
  // Null means that no size was logged, which a reader can tell from a logged size of 0.
  j["downloadSize"] = downloadSize_ ? nlohmann::json(*downloadSize_) : nlohmann::json();
  j["nothingToDownload"] = nothingToDownload_;
  j["fetchedBytes"] = fetchedBytes;
  j["resumedBytes"] = resumedBytes;
  j["greeting"] = greeting;
  j["failure"] = failure;
  j["frames"] = frames_;
  j["longestFrameMs"] = longestFrame_ * 1000.0;
  j["longestDownloadFrameMs"] = longestDownloadFrame_ * 1000.0;
  j["longestDownloadFrameEnd"] = longestDownloadFrameEnd_;
  j["downloadFrames"] = downloadFrames_;
  j["slowDownloadFrames"] = slowDownloadFrames_;
  j["peakRssKiB"] = peakRssKiB;
  return j.dump(2);
}

bool RunReport::WriteFile(const std::string& path) const {
  return engine::FileSystem::WriteAtomic(path, ToJson());
}

}  // namespace velmor::player

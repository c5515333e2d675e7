// velmor_bench_render: the launcher screen at 1080 x 1920 drawn on one core.
//   1. an unchanged screen: the median (and 95th percentile) of 300 frames;
//   2. a changed screen: the download moving (bar and status line) every frame, 300 frames;
//   3. the tip dialog coming and going every frame, 300 frames;
//   4. the player's peak resident memory with its window open (a private Xvfb, 5 s).
// Environment: FRAMES (300), SKIP_WINDOW=1 to leave out step 4.
#include <fmt/format.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "apps/player/LauncherShots.h"
#include "apps/player/tests/XvfbServer.h"
#include "engine/log/Log.h"
#include "host/ui/UpdateView.h"
#include "velmor/SamplePaths.h"

namespace {

namespace fs = std::filesystem;
using velmor::player::LauncherShots;

struct Figures {
  double median = 0;
  double p95 = 0;
};

// Times each frame(i) call by itself, then reads the figures out of the sorted times. With 300
// frames the median is element 150 and the 95th percentile element 285, so the 14 slowest frames
// lie above it. frames must be at least 1, since an empty vector has no element to read.
Figures Measure(int frames, const std::function<void(int)>& frame) {
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    frame(i);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

}  // namespace

int main() {
  // atoi gives 0 for text that isn't a number, and max lifts that, like a negative count, to 1, so
  // Measure gets at least one frame.
  const int frames = std::getenv("FRAMES") ? std::max(1, std::atoi(std::getenv("FRAMES"))) : 300;
  // One core, as a phone's main thread would have.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  // Set before the renderer exists because threads and child processes started later inherit the
  // mask, which includes the player launched in the last step.
  sched_setaffinity(0, sizeof one, &one);
  velmor::engine::Log::SetConsole(velmor::engine::Log::Console::None);

  std::string data = (fs::temp_directory_path() / "velmor-bench-render-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so from here data holds the real folder name.
  if (!mkdtemp(data.data())) return 1;
  {
    // The enclosing block destroys the shots before the player starts and before the data folder
    // is removed.
    LauncherShots shots(VELMOR_SAMPLE_PACKAGE_DIR, data, 1080, 1920);
    shots.ShowProgress(3, 0.3f, 48.6);
    auto& renderer = shots.renderer();
    // Runs before any timing, so whatever a first Render costs stays out of the unchanged-screen
    // figures.
    shots.Render(3);

    const Figures same = Measure(frames, [&](int) { renderer.Render(); });
    const Figures moving = Measure(frames, [&](int i) {
      // Rises from 0.3 to just under 0.9, so the bar gets a new value each frame. Frame 150 of 300
      // gives 0.6, and the text then gets 48.6 * 0.6 = 29.16.
      const float p = 0.3f + 0.6f * static_cast<float>(i) / static_cast<float>(frames);
      auto& view = shots.view();
      view.SetStatuceText(LauncherShots::ProgressText(3, 48.6 * p, 48.6, p));
      view.UpdateProgress(p);
      renderer.Render();
    });
    auto& view = shots.view();
    view.SetTipText("Poor network connection. Please check your internet connection and try again.");
    const Figures dialog = Measure(frames, [&](int i) {
      // Odd frames hide the tip and even frames show it. It is already set before the loop, so
      // frame 0 sets the same text again and the first real change is frame 1.
      if (i % 2) {
        view.HideTipView();
      } else {
        view.SetTipText(
            "Poor network connection. Please check your internet connection and try again.");
      }
      renderer.Render();
    });
    fmt::print("renderer, 1080x1920 launcher screen, one core, {} frames (ms)\n", frames);
    fmt::print("  {:<44} median {:7.3f}   p95 {:7.3f}   (target < 4)\n", "unchanged screen",
               same.median, same.p95);
    fmt::print("  {:<44} median {:7.3f}   p95 {:7.3f}   (target < 10)\n",
               "download moving (bar + status line)", moving.median, moving.p95);
    fmt::print("  {:<44} median {:7.3f}   p95 {:7.3f}\n", "tip dialog shown / hidden each frame",
               dialog.median, dialog.p95);
  }

  // Only the exact value "1" skips this step; "0" or "true" still runs it.
  if (const char* skip = std::getenv("SKIP_WINDOW"); !skip || std::string(skip) != "1") {
    try {
      // Must stay alive across the std::system call, which blocks until the player exits.
      velmor::player::testing::XvfbServer xvfb(1280, 1024);
      const fs::path report = fs::path(data) / "report.json";
      const std::string command = fmt::format(
          "'{}' --data '{}/player' --window --plain --max-seconds 5 --login-url "
          "http://127.0.0.1:9/ --report '{}' >/dev/null 2>&1",
          VELMOR_PLAYER_EXE, data, report.string());
      std::system(command.c_str());
      std::ifstream in(report);
      // A missing file gives a null value and broken JSON a discarded one, because exceptions are
      // off for the parse. Neither is an object, so both end as "no report".
      const nlohmann::json r = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
      if (r.is_object() && r.contains("peakRssKiB")) {
        fmt::print("player with its window open (1080x1920 screen, 5 s): peak RSS {:.1f} MiB\n",
                   r["peakRssKiB"].get<double>() / 1024.0);
      } else {
        fmt::print("player with its window open: no report\n");
      }
    } catch (const std::exception& e) {
      fmt::print("player with its window open: {}\n", e.what());
    }
  }
  // With an error code remove_all reports failure without throwing, so leftovers don't change the
  // exit status.
  std::error_code ec;
  fs::remove_all(data, ec);
  return 0;
}

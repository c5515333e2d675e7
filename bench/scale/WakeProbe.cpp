// A separate process that only sleeps to 60 Hz deadlines and notes how late it wakes, run
// beside the player on the same cores. When the player's longest frame is a late start, this
// tells whether the machine woke everyone late at the time or only the player.
//
//   velmor_wake_probe [hz=60] [slack ms=3.33]
//   Runs until SIGTERM or SIGINT, then prints one line:
//   "wake-ups N, late by more than S ms: K, latest L ms"

#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
std::atomic<bool> g_stop{false};
void OnStop(int) { g_stop = true; }
}  // namespace

int main(int argc, char** argv) {
  const double hz = argc > 1 ? std::atof(argv[1]) : 60.0;
  const double slackMs = argc > 2 ? std::atof(argv[2]) : 1000.0 / 300.0;
  if (!(hz > 0) || !(slackMs >= 0)) {
    fmt::print(stderr, "usage: velmor_wake_probe [hz=60] [slack ms=3.33]\n");
    return 2;
  }
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  using Clock = std::chrono::steady_clock;
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
  long wakes = 0, late = 0;
  double latestMs = 0;
  for (auto due = Clock::now() + period; !g_stop; due += period) {
    std::this_thread::sleep_until(due);
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - due).count();
    ++wakes;
    if (ms > slackMs) ++late;
    if (ms > latestMs) latestMs = ms;
    // After a long stall, the next deadline is the next one still ahead.
    while (due + period < now) due += period;
  }
  fmt::print("wake-ups {}, late by more than {:.2f} ms: {}, latest {:.2f} ms\n", wakes, slackMs,
             late, latestMs);
  return 0;
}

#pragma once
// The player's command line: the device facts a phone would give, the overrides for
// development, and how to run (clock, scripted clicks, limits).

#include <optional>
#include <string>
#include <vector>

#include "engine/app/NetworkReachability.h"
#include "engine/app/RuntimePlatform.h"

namespace velmor::player {

// A picture of the launcher screen to write during a run, and when: at a time, on an event, or
// (neither given) when the run ends.
struct ScreenshotRequest {
  enum class Event { None, Tip, Progress, Game };
  std::string file;
  std::optional<double> at{};  // seconds since the start
  Event on = Event::None;
  int percent = 0;  // Progress: at or above this much of the download

  // "tip", "game", "progress:N" (N from 0 to 100); false for anything else.
  bool SetEvent(const std::string& text);
  std::string EventText() const;
};

struct PlayerOptions {
  std::string package;  // empty: the sample package of the build
  std::string data;     // empty: the per-user folder of the application id
  engine::RuntimePlatform platform = engine::RuntimePlatform::Desktop;
  std::optional<std::string> appVersion;
  std::optional<std::string> appId;
  std::string language = "en";
  engine::NetworkReachability network = engine::NetworkReachability::LocalAreaNetwork;
  std::optional<std::string> loginUrl;
  std::optional<std::string> contentHost;
  // PEM files of certificates trusted for https besides the system's (a staging host's own
  // authority, say).
  std::vector<std::string> caFiles;
  double fps = 60;
  std::optional<double> frameTime;
  bool clickTip = false;
  // Without a terminal, wait for a dialog to be answered some other way instead of ending the
  // run when one appears.
  bool waitForInput = false;
  std::optional<int> quitAfterGameFrames;
  std::optional<double> maxSeconds;
  std::string logFile;  // empty: player.log in the data folder
  // The platform SDK stand-in's behaviour (a file it reads) and where it records what it
  // received; empty when not given. What they hold is the stand-in's own format.
  // The device screen in pixels; the window shows it scaled to fit the display.
  int screenWidth = 1080;
  int screenHeight = 1920;
  // A window that shows the launcher screen and takes clicks (a person is there).
  bool window = false;
  std::vector<ScreenshotRequest> screenshots;
  std::string sdkConfig;
  std::string sdkRecord;
  // The iOS native host library that --platform ios loads; empty: the build's stand-in.
  std::string iosHost;
  bool demo = false;
  // Plain lines even on a terminal.
  bool plain = false;
  // Where a finished run writes its facts as JSON (phase times, bytes, frames): used by the
  // demo and the benchmarks, which run the player as a child process.
  std::string reportFile;
  // Demo only: body bytes per second per response of the embedded server (0: unlimited).
  double demoRate = -1;

  // The command line rebuilt from these options (without the program name), for running the
  // player again as a child process.
  std::vector<std::string> ToArguments() const;
};

// The outcome of parsing: run with the options, or exit at once with a status (help, version,
// a bad option) after printing `message` (to stdout for help, stderr otherwise).
struct PlayerOptionsParse {
  bool run = false;
  int exitStatus = 0;
  std::string message;
  PlayerOptions options;

  static PlayerOptionsParse Parse(int argc, const char* const* argv);
};

}  // namespace velmor::player

#pragma once
// `velmor-player --demo`: the embedded development server on a free loopback port serving the
// demo content, a fresh data folder, the first start of the install (everything downloads),
// then a second start of the same install (nothing to download), then a summary. Each start is
// the player run again as a child process, so each gets a fresh process state.

#include <optional>
#include <string>

#include "apps/player/PlayerOptions.h"

namespace velmor::player {

class Demo {
 public:
  // Bytes per second per response of the embedded server unless --demo-rate says otherwise:
  // slow enough that the download shows its progress on loopback.
  static constexpr double DEFAULT_RATE = 256.0 * 1024.0;

  explicit Demo(PlayerOptions options) : options_(std::move(options)) {}
  // Never throws; the exit status is the player's.
  int Run();

  // The content root the demo serves (the build's demo content, else the sample content).
  static std::string ContentRoot();

 private:
  int RunChecked();
  // Runs this program again with `arguments`; returns its exit status.
  static int RunChild(const std::vector<std::string>& arguments);

  PlayerOptions options_;
};

}  // namespace velmor::player

#pragma once
// What the player's exit status tells a script: one table, printed by --help and in the README.

#include <span>

namespace velmor::player {

enum PlayerExitStatus : int {
  // The game scene became active and the game code started.
  EXIT_GAME_STARTED = 0,
  // The run ended otherwise: the game scene never became active or its code did not start.
  EXIT_GAME_NOT_STARTED = 1,
  // A bad option or an unusable package; the message says which.
  EXIT_BAD_USAGE = 2,
  // The application quit: the restart button of an update error, or the window was closed.
  EXIT_APPLICATION_QUIT = 3,
  // --max-seconds ran out first.
  EXIT_TIMED_OUT = 4,
  // Interrupted by SIGINT or SIGTERM.
  EXIT_INTERRUPTED = 5,
  // The update failed for the network: the version service or the content host could not be
  // reached, answered with an error, or the download stalled.
  EXIT_NETWORK_FAILURE = 6,
  // A file could not be written for want of space.
  EXIT_DISK_FULL = 7,
  // Downloaded content failed its check (digest, size or signature).
  EXIT_CONTENT_INTEGRITY = 8,
  // The game code did not load or failed while it ran, or the game scene did not load.
  EXIT_GAME_CODE_FAILURE = 9,
  // The version service's reply does not decode or names nothing.
  EXIT_REPLY_DATA_ERROR = 10,
  // A dialog needs a person's answer and there is none (no terminal, no --click-tip, no
  // --wait-for-input).
  EXIT_NEEDS_A_PERSON = 11,
  // The data folder (or the log file in it) cannot be created or written.
  EXIT_DATA_FOLDER_UNUSABLE = 12,
};

struct ExitStatusInfo {
  int status;
  const char* meaning;
};

// Every status in order, with the line --help and the README print for it.
std::span<const ExitStatusInfo> ExitStatusTable();

}  // namespace velmor::player

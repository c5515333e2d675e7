#pragma once
// What the player's exit status tells a script.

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
};

}  // namespace velmor::player

/*
 * Pairs each exit status with the sentence a person reads for it, as one constant table.
 * PlayerOptionsParse::Parse walks the rows in the order they stand here to build the footer of
 * --help.
 */
#include "apps/player/PlayerExitStatus.h"

namespace velmor::player {

std::span<const ExitStatusInfo> ExitStatusTable() {
  // Static, because the returned span only points at the rows and an automatic array would be gone
  // on return. A new status needs its row added here by hand, in numeric order.
  static constexpr ExitStatusInfo TABLE[] = {
      {EXIT_GAME_STARTED, "the game scene became active and the game code started"},
      {EXIT_GAME_NOT_STARTED, "the game did not start for another reason (see stderr)"},
      {EXIT_BAD_USAGE, "bad option or unusable package"},
      {EXIT_APPLICATION_QUIT,
     "the application quit (the restart button of an update error) or its window was closed"},
      {EXIT_TIMED_OUT, "--max-seconds ran out"},
      {EXIT_INTERRUPTED, "interrupted (SIGINT, SIGTERM)"},
      {EXIT_NETWORK_FAILURE, "network failure (version service, content host, stalled download)"},
      {EXIT_DISK_FULL, "disk full"},
      {EXIT_CONTENT_INTEGRITY, "content failed its check (digest, size, signature)"},
      {EXIT_GAME_CODE_FAILURE, "the game code or the game scene failed to load or run"},
      {EXIT_REPLY_DATA_ERROR, "the version reply does not decode or names nothing"},
      {EXIT_NEEDS_A_PERSON, "a dialog needs an answer and nobody can give it"},
      {EXIT_DATA_FOLDER_UNUSABLE, "the data folder or the log file cannot be written"},
  };
  return TABLE;
}

}  // namespace velmor::player

#pragma once
// Tells which kind of failure stopped a start, from the lines the launcher and the content
// system log: every update failure ends in one numbered launcher message (its error path logs
// it), and the error lines just before it say why (a refused connection, a digest mismatch, a
// full disk). The player turns the kind into its exit status.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/log/Log.h"
#include "host/launcher/LauncherMessages.h"

namespace velmor::player {

enum class FailureKind {
  None,
  Network,
  DiskFull,
  ContentIntegrity,
  GameCode,
  ReplyData,
};

const char* FailureKindName(FailureKind kind);  // "network", "disk-full", ...
// The exit status for a kind (None: EXIT_GAME_NOT_STARTED).
int ExitStatusOf(FailureKind kind);

// What one error line says about the cause of a failure; None when it says nothing.
FailureKind ClassifyErrorLine(std::string_view line);
// The kind of failure the launcher's numbered message reports, given the cause the error lines
// before it gave (`evidence`). None for a question (the download-size consent), which is no
// failure.
FailureKind ClassifyUpdateError(std::string_view message, FailureKind evidence);
// The kind of failure the mini-game start flow's tip reports ("检测资源失败，请检查网络并重试！(r)"
// with r the result of its last version check: 3 a reply that names no hash, else the
// network); None for any other text.
FailureKind ClassifyWebStartTip(std::string_view tip);

class FailureWatch {
 public:
  FailureWatch();  // hooks into the engine log
  ~FailureWatch();
  FailureWatch(const FailureWatch&) = delete;
  FailureWatch& operator=(const FailureWatch&) = delete;

  // Feeds one log line (what the hook does).
  void OnLogLine(const std::string& line, engine::LogType type);

  // The kind of the launcher's latest failure message, and the message; None when there was
  // none since the start.
  FailureKind Latest() const;
  std::string LatestMessage() const;
  // The cause the error lines gave since the latest failure message (for a failure that shows
  // no message, such as game code that does not start).
  FailureKind Evidence() const;

  static constexpr std::string_view UPDATE_ERROR_PREFIX = host::messages::UPDATE_ERROR_LOG_PREFIX;

 private:
  mutable std::mutex mutex_;
  FailureKind evidence_ = FailureKind::None;
  FailureKind latest_ = FailureKind::None;
  std::string latestMessage_;
  engine::Log::HookId hook_ = 0;
};

}  // namespace velmor::player

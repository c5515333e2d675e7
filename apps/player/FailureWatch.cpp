#include "apps/player/FailureWatch.h"

#include <array>

#include "apps/player/PlayerExitStatus.h"
#include "host/launcher/LauncherMessages.h"

namespace velmor::player {

namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

struct Cause {
  std::string_view part;
  FailureKind kind;
};

// In order: the first match decides, so a write failure inside a download failure's text counts
// as a full disk, and a digest mismatch of a download as an integrity failure.
constexpr std::array CAUSES = {
    Cause{"No space left on device", FailureKind::DiskFull},
    Cause{"Disk quota exceeded", FailureKind::DiskFull},
    Cause{"failed verification", FailureKind::ContentIntegrity},
    Cause{"digest mismatch", FailureKind::ContentIntegrity},
    Cause{"signature", FailureKind::ContentIntegrity},
    Cause{host::messages::GAME_CODE_LOAD_FAILED, FailureKind::GameCode},
    Cause{host::messages::SCENE_LOAD_FAILED, FailureKind::GameCode},
    Cause{"game code failed", FailureKind::GameCode},
    Cause{"version request", FailureKind::Network},
    Cause{"Catalog check failed", FailureKind::Network},
    Cause{"Failed to download bundle", FailureKind::Network},
    Cause{"stalled", FailureKind::Network},
};

// The more specific cause wins when the lines before one message name several: a full disk or
// refused content explains the network-looking failures that follow from them.
int Rank(FailureKind kind) {
  switch (kind) {
    case FailureKind::DiskFull:
      return 0;
    case FailureKind::ContentIntegrity:
      return 1;
    case FailureKind::GameCode:
      return 2;
    case FailureKind::ReplyData:
      return 3;
    case FailureKind::Network:
      return 4;
    case FailureKind::None:
      break;
  }
  return 5;
}

}  // namespace

const char* FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::None:
      return "none";
    case FailureKind::Network:
      return "network";
    case FailureKind::DiskFull:
      return "disk-full";
    case FailureKind::ContentIntegrity:
      return "content-integrity";
    case FailureKind::GameCode:
      return "game-code";
    case FailureKind::ReplyData:
      return "reply-data";
  }
  return "none";
}

int ExitStatusOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::None:
      return EXIT_GAME_NOT_STARTED;
    case FailureKind::Network:
      return EXIT_NETWORK_FAILURE;
    case FailureKind::DiskFull:
      return EXIT_DISK_FULL;
    case FailureKind::ContentIntegrity:
      return EXIT_CONTENT_INTEGRITY;
    case FailureKind::GameCode:
      return EXIT_GAME_CODE_FAILURE;
    case FailureKind::ReplyData:
      return EXIT_REPLY_DATA_ERROR;
  }
  return EXIT_GAME_NOT_STARTED;
}

FailureKind ClassifyErrorLine(std::string_view line) {
  // The code loader's own message: before + file + after.
  if (StartsWith(line, host::messages::CODE_FILE_LOAD_FAILED_BEFORE) &&
      Contains(line, host::messages::CODE_FILE_LOAD_FAILED_AFTER)) {
    return FailureKind::GameCode;
  }
  for (const Cause& c : CAUSES) {
    if (Contains(line, c.part)) return c.kind;
  }
  return FailureKind::None;
}

FailureKind ClassifyUpdateError(std::string_view message, FailureKind evidence) {
  // The launcher's own texts of its error path.
  if (StartsWith(message, host::messages::REPLY_DATA_ERROR)) return FailureKind::ReplyData;
  if (StartsWith(message, host::messages::SCENE_SWITCH_FAILED)) return FailureKind::GameCode;
  if (Contains(message, host::messages::DOWNLOAD_SIZE_QUESTION_END)) {
    return FailureKind::None;  // the download-size question
  }
  // The rest (network, initialisation, stalled or failed download, the version request's own
  // message in the player's language) name no cause of their own: the error lines do, and
  // without them it is the network.
  return evidence == FailureKind::None ? FailureKind::Network : evidence;
}

FailureKind ClassifyWebStartTip(std::string_view tip) {
  constexpr std::string_view TIP = host::messages::WEB_START_CHECK_FAILED;
  if (!StartsWith(tip, TIP)) return FailureKind::None;
  // 1: the request could not be sent; 2: no usable reply, mostly an unreachable service.
  return StartsWith(tip.substr(TIP.size()), "3)") ? FailureKind::ReplyData : FailureKind::Network;
}

FailureWatch::FailureWatch() {
  hook_ = engine::Log::AddHook([this](const std::string& condition, const std::string&,
                                      engine::LogType type) { OnLogLine(condition, type); });
}

FailureWatch::~FailureWatch() { engine::Log::RemoveHook(hook_); }

void FailureWatch::OnLogLine(const std::string& line, engine::LogType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (type == engine::LogType::Log && StartsWith(line, UPDATE_ERROR_PREFIX)) {
    const std::string_view message = std::string_view(line).substr(UPDATE_ERROR_PREFIX.size());
    const FailureKind kind = ClassifyUpdateError(message, evidence_);
    if (kind != FailureKind::None) {
      latest_ = kind;
      latestMessage_ = std::string(message);
    }
    evidence_ = FailureKind::None;
    return;
  }
  if (type != engine::LogType::Error && type != engine::LogType::Exception) return;
  const FailureKind kind = ClassifyErrorLine(line);
  if (Rank(kind) < Rank(evidence_)) evidence_ = kind;
}

FailureKind FailureWatch::Latest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

std::string FailureWatch::LatestMessage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latestMessage_;
}

FailureKind FailureWatch::Evidence() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return evidence_;
}

}  // namespace velmor::player

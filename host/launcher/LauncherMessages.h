#pragma once
// Texts of the launcher and of the mini-game start flow that code outside them recognises (the
// player tells failure kinds apart by them): defined once here, used where they are shown or
// logged and where they are read.

#include <string_view>

namespace velmor::host::messages {

// Logged (info) before every message of the launcher's error path, then the message.
inline constexpr std::string_view UPDATE_ERROR_LOG_PREFIX = "UpdateError,pleas check,msg is";
// The launcher's message for reply data that does not decode or names nothing (a suffix such
// as "(1)" follows).
inline constexpr std::string_view REPLY_DATA_ERROR = "热更数据错误，请联系客服！";
// The launcher's message when the game code or the game scene cannot be entered.
inline constexpr std::string_view SCENE_SWITCH_FAILED = "切换场景失败，请重启尝试。";
// Logged (error) when the game code does not load as the game is entered; the reason follows.
inline constexpr std::string_view GAME_CODE_LOAD_FAILED = "EnterGame: loading the game code failed: ";
// Logged (error) when the game scene does not load; its address follows.
inline constexpr std::string_view SCENE_LOAD_FAILED = "Failed to load scene at address: ";
// Logged (error) by the code loader for a code file that does not load: BEFORE + file + AFTER.
inline constexpr std::string_view CODE_FILE_LOAD_FAILED_BEFORE = "加载";
inline constexpr std::string_view CODE_FILE_LOAD_FAILED_AFTER = "失败！";
// The end of the launcher's question whether to download an update off WiFi (its size comes
// before): a question, no failure.
inline constexpr std::string_view DOWNLOAD_SIZE_QUESTION_END = ",是否下载?";
// The mini-game start flow's tip when its version check fails; the check's result and ")"
// follow.
inline constexpr std::string_view WEB_START_CHECK_FAILED = "检测资源失败，请检查网络并重试！(";

}  // namespace velmor::host::messages

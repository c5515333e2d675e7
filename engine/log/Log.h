#pragma once
// The engine log: information, warning, error, assert and exception lines, and the log hook.
//
// Lines go to spdlog (console by default, a file when the player asks for one). Any thread may
// log. Every registered hook callback is called on the logging thread with the line's text, a
// stack trace (empty unless the line carries one) and its type.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmor::engine {

enum class LogType { Error, Assert, Warning, Log, Exception };

const char* LogTypeName(LogType type);

class Log {
 public:
  using HookCallback = std::function<void(const std::string& condition,
                                          const std::string& stackTrace, LogType type)>;
  using HookId = std::uint64_t;

  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Assert(std::string_view text);
  static void Exception(std::string_view text, std::string_view stackTrace = {});
  static void Write(LogType type, std::string_view text, std::string_view stackTrace = {});

  template <typename... Args>
  static void InfoF(fmt::format_string<Args...> f, Args&&... args) {
    Info(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  static void WarningF(fmt::format_string<Args...> f, Args&&... args) {
    Warning(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  static void ErrorF(fmt::format_string<Args...> f, Args&&... args) {
    Error(fmt::format(f, std::forward<Args>(args)...));
  }

  // Registers a hook callback; safe while other threads log. Returns an id for RemoveHook.
  static HookId AddHook(HookCallback callback);
  // Removes a callback. A call already running on another thread may still finish.
  static void RemoveHook(HookId id);

  // Sends full lines to this file as well (created or appended). Empty path: no file. When the
  // file passes FILE_MAX_BYTES it is renamed with ".1" before its extension ("player.1.log";
  // the older ones move up to ".FILE_KEEP", beyond which the oldest goes) and a new file starts. Throws std::exception when the file cannot
  // be opened.
  static void SetFile(const std::string& path);
  static constexpr std::size_t FILE_MAX_BYTES = std::size_t{10} * 1024 * 1024;
  static constexpr std::size_t FILE_KEEP = 3;
  // Console output: all lines (default), errors only, or none.
  enum class Console { All, ErrorsOnly, None };
  static void SetConsole(Console mode);
};

}  // namespace velmor::engine

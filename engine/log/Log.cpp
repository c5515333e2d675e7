/*
 * Writes log lines to spdlog sinks and passes them on to registered hooks. One LogState, shared by
 * the whole process, holds the logger, its sinks and the hook list under a mutex. Write copies two
 * shared pointers under that lock and works from the copies after releasing it, while the setters
 * swap in a new logger or list instead of changing the one in use.
 */
#include "engine/log/Log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmor::engine {

namespace {

struct Hook {
  Log::HookId id;
  Log::HookCallback callback;
};
using HookList = std::vector<Hook>;

struct LogState {
  std::mutex mutex;
  // Copy-on-write: writers replace the list, loggers call a snapshot without holding the lock.
  std::shared_ptr<const HookList> hooks = std::make_shared<HookList>();
  Log::HookId nextId = 1;
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<spdlog::sinks::sink> console;
  std::shared_ptr<spdlog::sinks::sink> file;

  LogState() {
    console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    Rebuild();
  }
  // Makes a new logger from the current sinks; the setters call it with the mutex held. The old
  // logger is left untouched because another thread may still be writing through it. With neither
  // sink set, lines go nowhere but hooks still run.
  void Rebuild() {
    std::vector<spdlog::sink_ptr> sinks;
    if (console) sinks.push_back(console);
    if (file) sinks.push_back(file);
    logger = std::make_shared<spdlog::logger>("velmor", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    // Lines below warning may stay in the file buffer until a warning or worse arrives or the file
    // is closed.
    logger->flush_on(spdlog::level::warn);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
  }
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: threads may log at exit
  return *state;
}

// Assert shares the error level and Exception ranks above it, so an errors-only console still
// shows both.
spdlog::level::level_enum LevelOf(LogType type) {
  switch (type) {
    case LogType::Log:
      return spdlog::level::info;
    case LogType::Warning:
      return spdlog::level::warn;
    case LogType::Error:
    case LogType::Assert:
      return spdlog::level::err;
    case LogType::Exception:
      return spdlog::level::critical;
  }
  return spdlog::level::info;
}

}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error:
      return "Error";
    case LogType::Assert:
      return "Assert";
    case LogType::Warning:
      return "Warning";
    case LogType::Log:
      return "Log";
    case LogType::Exception:
      return "Exception";
  }
  return "Log";
}

void Log::Write(LogType type, std::string_view text, std::string_view stackTrace) {
  LogState& s = State();
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<const HookList> hooks;
  {
    // Hooks run after this lock is released, so a callback may log, add or remove hooks without
    // deadlock; a changed list applies from the next Write.
    std::lock_guard<std::mutex> lock(s.mutex);
    logger = s.logger;
    hooks = s.hooks;
  }
  if (stackTrace.empty()) {
    // The text is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    logger->log(LevelOf(type), "{}", text);
  } else {
    logger->log(LevelOf(type), "{}\n{}", text, stackTrace);
  }
  if (hooks->empty()) return;
  const std::string condition(text);
  const std::string trace(stackTrace);
  for (const Hook& hook : *hooks) {
    try {
      hook.callback(condition, trace, type);
    } catch (const std::exception& e) {
      // Goes straight to the logger, because Write would call the failing hook again for its own
      // failure.
      logger->error("log hook failed: {}", e.what());
    } catch (...) {
      logger->error("log hook failed");
    }
  }
}

void Log::Info(std::string_view text) { Write(LogType::Log, text); }
void Log::Warning(std::string_view text) { Write(LogType::Warning, text); }
void Log::Error(std::string_view text) { Write(LogType::Error, text); }
void Log::Assert(std::string_view text) { Write(LogType::Assert, text); }
void Log::Exception(std::string_view text, std::string_view stackTrace) {
  Write(LogType::Exception, text, stackTrace);
}

Log::HookId Log::AddHook(HookCallback callback) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto next = std::make_shared<HookList>(*s.hooks);
  HookId id = s.nextId++;
  next->push_back(Hook{id, std::move(callback)});
  s.hooks = std::move(next);
  return id;
}

// An unknown id leaves the list's contents as they were. A Write that took its snapshot earlier
// can still call the removed hook, so whatever the callback captures must outlive that call.
void Log::RemoveHook(HookId id) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto next = std::make_shared<HookList>();
  for (const Hook& hook : *s.hooks) {
    if (hook.id != id) next->push_back(hook);
  }
  s.hooks = std::move(next);
}

void Log::SetFile(const std::string& path) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.file.reset();
  if (!path.empty()) {
    // The final false keeps an existing file and appends to it. If opening throws, Rebuild is not
    // reached and the current logger stays in place.
    s.file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, FILE_MAX_BYTES,
                                                                    FILE_KEEP, false);
  }
  s.Rebuild();
}

void Log::SetConsole(Console mode) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (mode == Console::None) {
    s.console.reset();
  } else {
    s.console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    // The limit sits on the console sink, not on the logger, so the file still gets every line.
    if (mode == Console::ErrorsOnly) s.console->set_level(spdlog::level::err);
  }
  s.Rebuild();
}

}  // namespace velmor::engine

#pragma once
// Collects log lines of one type while alive (tests run on one thread).

#include <string>
#include <vector>

#include "engine/log/Log.h"

namespace velmor::engine::testing {

class LogCapture {
 public:
  explicit LogCapture(LogType type) {
    id_ = Log::AddHook([this, type](const std::string& text, const std::string&, LogType t) {
      if (t == type) lines.push_back(text);
    });
  }
  ~LogCapture() { Log::RemoveHook(id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines;

 private:
  Log::HookId id_;
};

}  // namespace velmor::engine::testing

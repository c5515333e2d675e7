/*
 * Stores what it is told for the accessors and logs each call; the log line of Init leaves out the
 * id.
 */
#include "host/launcher/LoggingCrashReporter.h"

#include "engine/log/Log.h"

namespace velmor::host {

void LoggingCrashReporter::Init(const std::string& appId) {
  initialised_ = true;
  appId_ = appId;
  engine::Log::Info("crash reporter initialised");
}

void LoggingCrashReporter::SetDebugMode(bool debug) {
  debugMode_ = debug;
  engine::Log::InfoF("crash reporter debug mode {}", debug ? "on" : "off");
}

}  // namespace velmor::host

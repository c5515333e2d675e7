#pragma once
// A crash reporter that only writes what it is told to the log, for platforms without one.

#include <string>

#include "host/launcher/CrashReporter.h"

namespace velmor::host {

class LoggingCrashReporter : public CrashReporter {
 public:
  void Init(const std::string& appId) override;
  void SetDebugMode(bool debug) override;

  bool initialised() const { return initialised_; }
  const std::string& appId() const { return appId_; }
  bool debugMode() const { return debugMode_; }

 private:
  bool initialised_ = false;
  std::string appId_;
  bool debugMode_ = false;
};

}  // namespace velmor::host

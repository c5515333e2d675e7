#pragma once
// The crash reporter service: initialised with the application id (10 hexadecimal characters,
// a package setting) and switched into debug mode by the build record. The process has one
// current reporter; until a platform installs its own, a LoggingCrashReporter serves.

#include <memory>
#include <string>

namespace velmor::host {

class CrashReporter {
 public:
  virtual ~CrashReporter() = default;

  virtual void Init(const std::string& appId) = 0;
  virtual void SetDebugMode(bool debug) = 0;

  static CrashReporter& Current();
  // Replaces the current reporter; nullptr goes back to the logging one.
  static void Install(std::shared_ptr<CrashReporter> reporter);
  // 10 hexadecimal characters.
  static bool IsValidAppId(const std::string& appId);
};

}  // namespace velmor::host

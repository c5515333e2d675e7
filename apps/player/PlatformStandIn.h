#pragma once
// The native side of the chosen platform, as a phone would give it: on Android the Java VM
// with the host SDK component, and the Android SDK and platform plug-in in the managers; on
// the other platforms nothing (the base SDK and plug-in).
//
// --sdk-config names the stand-in's behaviour (for Android a properties file of the host SDK
// component) and --sdk-record the file where the stand-in writes every call it received.

#include <stdexcept>
#include <string>

#include "engine/app/RuntimePlatform.h"

namespace velmor::player {

// The platform's native side cannot run here (no Java VM for Android).
class PlatformUnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An SDK option that cannot be used (a record file that cannot be written).
class PlatformOptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PlatformStandIn {
 public:
  // Before the launcher scene loads. Throws PlatformUnavailableError, PlatformOptionError.
  static void Start(engine::RuntimePlatform platform, const std::string& sdkConfig,
                    const std::string& sdkRecord);
  // Once the frame loop has ended: native calls that still arrive are dropped.
  static void Stop();
};

}  // namespace velmor::player

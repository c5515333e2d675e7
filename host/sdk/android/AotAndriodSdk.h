#pragma once
// The Android SDK: the Java plug-in "VlInSdk" of the bridge component, reached through
// AotHostBridgeMgr. Initialisation sends initSdk(999); its answer comes back later, on a Java
// thread, through AotMessageCallBack. Reports go to gameReport.
//
// Construction looks the plug-in up twice, as the platform SDKs do (once standing for the base
// construction, once for its own), the second result replacing the first. A missing plug-in
// object makes InitSdk and GameReport fail, after their log lines, with an
// AndroidPluginMissingError naming it.

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/java/JavaBridge.h"
#include "engine/java/JavaRef.h"
#include "engine/app/RuntimePlatform.h"
#include "host/sdk/AotBaseSdk.h"

namespace velmor::host {

class AndroidPluginMissingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AotAndriodSdk : public AotBaseSdk {
 public:
  static constexpr const char* PLUGIN_NAME = "VlInSdk";

  AotAndriodSdk();

  // For AotSdkMgr::SetPlatformSdkFactory: the Android SDK on Android, the base SDK elsewhere.
  static std::unique_ptr<AotBaseSdk> ForPlatform(engine::RuntimePlatform platform);

  void InitSelf() override;
  void InitSdk() override;
  void GameReport(const std::string& jsonStr) override;

  bool HasPlugin() const { return static_cast<bool>(curSdkPluginObj); }

 private:
  // Through AotAndroidUtil (its log line first); a missing plug-in object is named.
  void CallPlugin(const char* method, const engine::java::JavaArgs& args);

  engine::java::JavaObject curSdkPluginObj;
};

}  // namespace velmor::host

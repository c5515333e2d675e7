#include "host/sdk/android/AotAndriodSdk.h"

#include <fmt/format.h>

#include "engine/java/JavaError.h"
#include "engine/log/Log.h"
#include "host/sdk/AotEventName.h"
#include "host/sdk/android/AotAndroidUtil.h"
#include "host/sdk/android/AotHostBridgeMgr.h"

namespace velmor::host {

AotAndriodSdk::AotAndriodSdk() {
  // The base constructor ran its own InitSelf (a C++ constructor cannot reach an override):
  // run this one for it, then once more as the platform SDK's own construction does.
  InitSelf();
  InitSelf();
}

std::unique_ptr<AotBaseSdk> AotAndriodSdk::ForPlatform(engine::RuntimePlatform platform) {
  if (platform != engine::RuntimePlatform::Android) return nullptr;
  return std::make_unique<AotAndriodSdk>();
}

void AotAndriodSdk::InitSelf() {
  curSdkPluginObj = AotHostBridgeMgr::Instance().GetPluginObj(PLUGIN_NAME);
}

void AotAndriodSdk::CallPlugin(const char* method, const engine::java::JavaArgs& args) {
  try {
    AotAndroidUtil::CallAndroidMethod(curSdkPluginObj, method, args);
  } catch (const engine::java::JavaNullObjectError&) {
    throw AndroidPluginMissingError(fmt::format(
        "the Android SDK has no plug-in object \"{}\": cannot call {}", PLUGIN_NAME, method));
  }
}

void AotAndriodSdk::InitSdk() {
  engine::Log::Info("AotAndriodSdk initSdk");
  CallPlugin("initSdk", {AotEventName::Aot_Init_Sdk});
}

void AotAndriodSdk::GameReport(const std::string& jsonStr) {
  engine::Log::Info("AotAndriodSdk GameReport");
  CallPlugin("gameReport", {jsonStr});
}

}  // namespace velmor::host

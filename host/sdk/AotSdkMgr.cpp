#include "host/sdk/AotSdkMgr.h"

#include <utility>

#include "engine/app/Application.h"
#include "host/sdk/ios/AotIosSdk.h"

namespace velmor::host {

AotSdkMgr* AotSdkMgr::_instance = nullptr;

namespace {

AotSdkMgr::PlatformSdkFactory& Factory() {
  static AotSdkMgr::PlatformSdkFactory factory;
  return factory;
}

}  // namespace

void AotSdkMgr::SetPlatformSdkFactory(PlatformSdkFactory factory) {
  Factory() = std::move(factory);
}

AotSdkMgr& AotSdkMgr::Instance() { return ObjectSingleton::Get(_instance, &AotSdkMgr::InitSelf); }

void AotSdkMgr::InitSelf() {
  curSdkPluginObj = std::make_unique<AotBaseSdk>();
  // A factory (tests) replaces the platform's own choice. The platform SDK is built first and
  // only then made current, so a construction that throws leaves the base SDK in place (and
  // the error passes on).
  const engine::RuntimePlatform platform = engine::Application::platform();
  std::unique_ptr<AotBaseSdk> platformSdk;
  if (Factory()) {
    platformSdk = Factory()(platform);
  } else if (platform == engine::RuntimePlatform::Ios) {
    platformSdk = std::make_unique<AotIosSdk>();
  }
  if (platformSdk) curSdkPluginObj = std::move(platformSdk);
}

void AotSdkMgr::InitSdk(std::function<void(bool)> onInitCb) {
  if (!curSdkPluginObj) return;
  InitSdkCb.Set(std::move(onInitCb));
  curSdkPluginObj->InitSdk();
}

void AotSdkMgr::ExcuteInitSdkCb(bool isSuccess) { InitSdkCb.Fire(isSuccess); }

void AotSdkMgr::GameReport(const std::string& jsonStr) {
  if (curSdkPluginObj) curSdkPluginObj->GameReport(jsonStr);
}

}  // namespace velmor::host

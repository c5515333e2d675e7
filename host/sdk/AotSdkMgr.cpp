#include "host/sdk/AotSdkMgr.h"

#include <utility>

#include "engine/app/Application.h"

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
  // Until the Android and iOS SDKs are bridged, every platform runs with the base SDK unless a
  // factory supplies one. The platform SDK is built first and only then made current, so a
  // construction that throws leaves the base SDK in place (and the error passes on).
  if (!Factory()) return;
  std::unique_ptr<AotBaseSdk> platformSdk = Factory()(engine::Application::platform());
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

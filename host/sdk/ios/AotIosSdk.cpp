#include "host/sdk/ios/AotIosSdk.h"

#include "engine/log/Log.h"
#include "host/sdk/AotSdkMgr.h"

namespace velmor::host {

using sdk::ios::IOSUtil;
using sdk::ios::OCEventKey;

AotIosSdk::AotIosSdk() {
  // A C++ base constructor cannot reach this override, so the run that the base construction
  // stands for happens here, before the SDK's own.
  InitSelf();
  InitSelf();
}

const sdk::ios::OCFunc& AotIosSdk::SdkEventCallback() {
  static const sdk::ios::OCFunc callback = [](const std::string& param) {
    engine::Log::Info("checkRecordEvent:" + param);
    AotSdkMgr::Instance().ExcuteInitSdkCb(true);
  };
  return callback;
}

// It is networkcb that ends the initialisation, not sdkinitcb.
void AotIosSdk::InitSelf() { IOSUtil::checkRecordEvent(OCEventKey::networkcb, SdkEventCallback()); }

void AotIosSdk::InitSdk() {}

void AotIosSdk::GameReport(const std::string& jsonStr) { IOSUtil::setRoleInfo(jsonStr); }

}  // namespace velmor::host

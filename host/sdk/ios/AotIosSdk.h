#pragma once
// The SDK of iOS. Its initialisation asks the native side for nothing: it ends when the
// application sends the event networkcb, whatever its text. Analytics texts go to the
// application's setRoleInfo.
//
// Construction registers the SDK event callback for networkcb twice (once for the base
// construction, once for its own, as every platform SDK does), passing the same callback
// object each time: two "checkRecordEvent" + "networkcb" lines.

#include <string>

#include "host/sdk/AotBaseSdk.h"
#include "host/sdk/ios/IOSUtil.h"

namespace velmor::host {

class AotIosSdk : public AotBaseSdk {
 public:
  AotIosSdk();

  void InitSelf() override;
  void InitSdk() override;
  void GameReport(const std::string& jsonStr) override;

  // The one SDK event callback, made on first use: logs "checkRecordEvent:" + param and ends
  // the SDK manager's pending initialisation with true.
  static const sdk::ios::OCFunc& SdkEventCallback();
};

}  // namespace velmor::host

#pragma once
// The SDK of a platform without a native SDK (desktop, editor, the web build), and the base of
// the platform SDKs: its initialisation succeeds at once and its reports go nowhere.
// Construction runs InitSelf once (the base's own, as a constructor does); platform SDKs run
// their InitSelf again from their own constructors.

#include <string>

namespace velmor::host {

class AotBaseSdk {
 public:
  AotBaseSdk();
  virtual ~AotBaseSdk() = default;
  AotBaseSdk(const AotBaseSdk&) = delete;
  AotBaseSdk& operator=(const AotBaseSdk&) = delete;

  virtual void InitSelf();
  // Fires the SDK manager's pending callback with true.
  virtual void InitSdk();
  virtual void GameReport(const std::string& jsonStr);
};

}  // namespace velmor::host

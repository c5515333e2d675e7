#pragma once
// The host's single entry point to the platform's native SDK: picks the SDK object on first
// use, starts its initialisation with a callback that fires at most once, and forwards
// analytics texts to it.
//
// The pending initialisation callback is a callback slot: a new InitSdk replaces a pending
// callback (never called then), a result fires it and clears it after the call, so a callback
// that calls InitSdk again from inside loses the new one. Results may arrive on a native thread
// and run the callback there: callbacks given to InitSdk must be safe to run off the main loop.
// The slot itself is synchronised (a native answer racing the main loop's InitSdk is not a data
// race), no lock is held while the callback runs, and racing answers fire it once.

#include <functional>
#include <memory>
#include <string>

#include "engine/app/RuntimePlatform.h"
#include "host/common/SyncCallbackSlot.h"
#include "host/common/ObjectSingleton.h"
#include "host/sdk/AotBaseSdk.h"

namespace velmor::host {

class AotSdkMgr {
 public:
  // Created on first use; the SDK is picked by the platform kind. If constructing a platform
  // SDK fails, the failure passes out of this first call and the stored manager keeps the
  // base SDK.
  static AotSdkMgr& Instance();

  // Stores onInitCb as the pending callback and starts the current SDK's initialisation.
  // Failures of the SDK pass to the caller; the callback then stays pending.
  void InitSdk(std::function<void(bool)> onInitCb);
  // Fires the pending callback, if any, with isSuccess.
  void ExcuteInitSdkCb(bool isSuccess);
  // Hands an analytics JSON text to the current SDK; reports do not wait for readiness.
  void GameReport(const std::string& jsonStr);

  // The SDK in use (never null after creation).
  AotBaseSdk* CurrentSdk() const { return curSdkPluginObj.get(); }

  // Builds the SDK of a platform kind, or returns null to keep the base SDK. Read once, when
  // the manager is created; when set it replaces the platform's own SDK (AotIosSdk on iOS):
  // for tests that need an SDK whose result arrives later.
  using PlatformSdkFactory = std::function<std::unique_ptr<AotBaseSdk>(engine::RuntimePlatform)>;
  static void SetPlatformSdkFactory(PlatformSdkFactory factory);

 private:
  friend class ObjectSingleton;
  AotSdkMgr() = default;
  AotSdkMgr(const AotSdkMgr&) = delete;
  AotSdkMgr& operator=(const AotSdkMgr&) = delete;

  void InitSelf();

  std::unique_ptr<AotBaseSdk> curSdkPluginObj;
  SyncCallbackSlot<bool> InitSdkCb;
  static AotSdkMgr* _instance;
};

}  // namespace velmor::host

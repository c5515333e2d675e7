/*
 * Reports success from inside InitSdk, so AotSdkMgr must have stored the pending callback before
 * calling it.
 */
#include "host/sdk/AotBaseSdk.h"

#include "host/sdk/AotSdkMgr.h"

namespace velmor::host {

AotBaseSdk::AotBaseSdk() { InitSelf(); }

void AotBaseSdk::InitSelf() {}

void AotBaseSdk::InitSdk() { AotSdkMgr::Instance().ExcuteInitSdkCb(true); }

void AotBaseSdk::GameReport(const std::string& /*jsonStr*/) {}

}  // namespace velmor::host

/*
 * Logs Java method calls by name and forwards those without a result to the bridge. The log line
 * comes first, so it is written even when the call then fails.
 */
#include "host/platform/android/UAndroidUtil.h"

#include "engine/log/Log.h"

namespace velmor::host {

void UAndroidUtil::CallAndroidMethod(const engine::java::JavaObject& javaObject,
                                     const std::string& method,
                                     const engine::java::JavaArgs& args) {
  engine::Log::Info("CallAndroidMethod  methodName=" + method);
  engine::java::JavaBridge::Call(javaObject, method, args);
}

void UAndroidUtil::LogResultCall(const std::string& method) {
  engine::Log::Info("CallAndroidMethod<ReturnType>  methodName=" + method);
}

}  // namespace velmor::host

/*
 * Logs a Java call and then makes it. The log line comes first, so a call that throws still leaves
 * its method name in the log. LogResultCall serves the header's template, which makes its own
 * call.
 */
#include "host/sdk/android/AotAndroidUtil.h"

#include "engine/log/Log.h"

namespace velmor::host {

void AotAndroidUtil::CallAndroidMethod(const engine::java::JavaObject& javaObject,
                                       const std::string& method,
                                       const engine::java::JavaArgs& args) {
  engine::Log::Info(std::string(CALL_MARKER) + "  methodName=" + method);
  engine::java::JavaBridge::Call(javaObject, method, args);
}

void AotAndroidUtil::LogResultCall(const std::string& method) {
  engine::Log::Info(std::string(RESULT_CALL_MARKER) + "  methodName=" + method);
}

}  // namespace velmor::host

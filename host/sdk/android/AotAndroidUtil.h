#pragma once
// The SDK layer's calls of Java instance methods: one info line per call, then the call by name
// through the engine's Java bridge. Failures (a null object, a Java exception, a missing
// method) pass to the caller as the bridge's exceptions.

#include <string>

#include "engine/java/JavaBridge.h"

namespace velmor::host {

class AotAndroidUtil {
 public:
  // "CallAndroidMethod  methodName=<method>"
  static void CallAndroidMethod(const engine::java::JavaObject& javaObject,
                                const std::string& method, const engine::java::JavaArgs& args);

  // "CallAndroidMethod<ReturnType>  methodName=<method>", then the result as ReturnType.
  template <typename ReturnType>
  static ReturnType CallAndroidMethod(const engine::java::JavaObject& javaObject,
                                      const std::string& method,
                                      const engine::java::JavaArgs& args) {
    LogResultCall(method);
    return engine::java::JavaBridge::Call<ReturnType>(javaObject, method, args);
  }

  static constexpr const char* CALL_MARKER = "CallAndroidMethod";
  static constexpr const char* RESULT_CALL_MARKER = "CallAndroidMethod<ReturnType>";

 private:
  static void LogResultCall(const std::string& method);
};

}  // namespace velmor::host

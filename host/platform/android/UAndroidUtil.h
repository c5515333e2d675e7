#pragma once
// The launcher module's calls of Java instance methods, with the same log lines as the SDK
// layer's: one info line per call, then the call by name through the engine's Java bridge.

#include <string>

#include "engine/java/JavaBridge.h"

namespace velmor::host {

class UAndroidUtil {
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

 private:
  static void LogResultCall(const std::string& method);
};

}  // namespace velmor::host

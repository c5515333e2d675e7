#pragma once
// The SDK layer's message callback: a proxy implementing com.velmor.hostsdk.IMessageCallback,
// called by the Java side on any of its threads. callCScriptFunc logs every message; the
// initialisation answer (code 999) fires the SDK manager's pending callback, with true exactly
// when the message is "1". The other two methods do nothing.

#include <string>
#include <vector>

#include "engine/java/JavaProxy.h"

namespace velmor::host {

class AotMessageCallBack : public engine::java::JavaProxyHandler {
 public:
  static constexpr const char* INTERFACE_NAME = "com.velmor.hostsdk.IMessageCallback";

  // A new proxy object for the Java side.
  static engine::java::JavaObject Create();

  engine::java::JavaValue Invoke(const std::string& method,
                                 const std::vector<engine::java::JavaValue>& args) override;

  // An absent message (Java null) is given as nullptr.
  static void callCScriptFunc(std::int32_t hashCode, const std::string* message);
};

}  // namespace velmor::host

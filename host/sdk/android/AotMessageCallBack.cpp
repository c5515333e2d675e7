/*
 * Turns messages from Java into the result of the SDK's initialisation. Java calls Invoke on the
 * proxy, Invoke unpacks code and text, and callCScriptFunc logs them and passes a 999 answer to
 * AotSdkMgr, whose pending callback then runs on the calling thread.
 */
#include "host/sdk/android/AotMessageCallBack.h"

#include <fmt/format.h>

#include <memory>

#include "engine/log/Log.h"
#include "host/sdk/AotEventName.h"
#include "host/sdk/AotSdkMgr.h"

namespace velmor::host {

using engine::java::JavaKind;
using engine::java::JavaValue;

engine::java::JavaObject AotMessageCallBack::Create() {
  return engine::java::JavaProxy::Create(INTERFACE_NAME, std::make_shared<AotMessageCallBack>());
}

JavaValue AotMessageCallBack::Invoke(const std::string& method,
                                     const std::vector<JavaValue>& args) {
  if (method == "callCScriptFunc" && args.size() == 2) {
    const std::int32_t hashCode = args[0].As<std::int32_t>();
    // Keeps a Java null apart from an empty text and avoids asking a null for a string.
    if (args[1].IsNone()) {
      callCScriptFunc(hashCode, nullptr);
    } else {
      const std::string message = args[1].As<std::string>();
      callCScriptFunc(hashCode, &message);
    }
  }
  // sendMessageToLua and releaseFunction: nothing to do.
  return {};
}

void AotMessageCallBack::callCScriptFunc(std::int32_t hashCode, const std::string* message) {
  engine::Log::Info(fmt::format("AotMessageCallBack的消息处理回调: hashCode={} message={}",
                                hashCode, message ? *message : std::string()));
  if (hashCode != AotEventName::Aot_Init_Sdk) return;
  // The null test must precede the dereference. The comparison is exact: "1" gives true, "1 "
  // gives false.
  AotSdkMgr::Instance().ExcuteInitSdkCb(message != nullptr && *message == "1");
}

}  // namespace velmor::host

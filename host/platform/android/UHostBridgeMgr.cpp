/*
 * Connects the launcher to the Java bridge and passes plug-in objects on. Init stores the object
 * that getInstance returns, and GetPluginObj sends its look-ups to that object, so it depends on
 * Init having got past getInstance. Messages travel the other way, from Java through the
 * registered proxy into MessageCallBack::Invoke.
 */
#include "host/platform/android/UHostBridgeMgr.h"

#include <fmt/format.h>

#include <memory>

#include "engine/log/Log.h"
#include "host/platform/android/UAndroidUtil.h"

namespace velmor::host {

using engine::java::JavaBridge;
using engine::java::JavaObject;
using engine::java::JavaValue;

void UHostBridgeMgr::Init() {
  hostBridgeClass = JavaBridge::FindClass(BRIDGE_CLASS);
  // The destructor runs on a normal return and also when getInstance or setMessageCallback throws;
  // a plain Reset at the end of Init would be skipped by an exception.
  struct ReleaseClass {
    engine::java::JavaClass& handle;
    ~ReleaseClass() { handle.Reset(); }
  } release{hostBridgeClass};
  hostBridgeObj = JavaBridge::CallStatic<JavaObject>(hostBridgeClass, "getInstance");
  UAndroidUtil::CallAndroidMethod(hostBridgeObj, "setMessageCallback", {MessageCallBack::Create()});
}

JavaObject UHostBridgeMgr::GetPluginObj(const std::string& pluginName) {
  return UAndroidUtil::CallAndroidMethod<JavaObject>(hostBridgeObj, "getPlugin", {pluginName});
}

JavaObject UHostBridgeMgr::MessageCallBack::Create() {
  return engine::java::JavaProxy::Create(INTERFACE_NAME, std::make_shared<MessageCallBack>());
}

JavaValue UHostBridgeMgr::MessageCallBack::Invoke(const std::string& method,
                                                  const std::vector<JavaValue>& args) {
  // The size check guards the reads of args[0] and args[1].
  if (method == "callCScriptFunc" && args.size() == 2) {
    engine::Log::Info(fmt::format("处理安卓端发来的消息: hashCode={} message={}",
                                  args[0].As<std::int32_t>(), args[1].As<std::string>()));
  }
  return {};
}

JavaObject UHostBridgeMgr::IPlugin::Create() {
  return engine::java::JavaProxy::Create(INTERFACE_NAME, std::make_shared<IPlugin>());
}

JavaValue UHostBridgeMgr::IPlugin::Invoke(const std::string& /*method*/,
                                          const std::vector<JavaValue>& /*args*/) {
  return {};
}

}  // namespace velmor::host

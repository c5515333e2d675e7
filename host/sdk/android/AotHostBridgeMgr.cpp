/*
 * Holds the one bridge object through which the SDK layer reaches Java. The first Instance() runs
 * InitSelf, which fetches the object and registers a new AotMessageCallBack; GetPluginObj then
 * asks the stored object for plug-ins.
 */
#include "host/sdk/android/AotHostBridgeMgr.h"

#include "engine/java/JavaBridge.h"
#include "host/sdk/android/AotAndroidUtil.h"
#include "host/sdk/android/AotMessageCallBack.h"

namespace velmor::host {

using engine::java::JavaBridge;
using engine::java::JavaObject;

AotHostBridgeMgr* AotHostBridgeMgr::_instance = nullptr;

AotHostBridgeMgr& AotHostBridgeMgr::Instance() {
  return ObjectSingleton::Get(_instance, &AotHostBridgeMgr::InitSelf);
}

void AotHostBridgeMgr::InitSelf() {
  hostBridgeClass = JavaBridge::FindClass(BRIDGE_CLASS);
  // Resets the stored class handle when InitSelf ends, also through an exception from getInstance
  // or setMessageCallback. It is a scope guard because the handle must stay valid until
  // getInstance has been called on it.
  struct ReleaseClass {
    engine::java::JavaClass& handle;
    ~ReleaseClass() { handle.Reset(); }
  } release{hostBridgeClass};
  hostBridgeObj = JavaBridge::CallStatic<JavaObject>(hostBridgeClass, "getInstance");
  AotAndroidUtil::CallAndroidMethod(hostBridgeObj, "setMessageCallback",
                                    {AotMessageCallBack::Create()});
}

JavaObject AotHostBridgeMgr::GetPluginObj(const std::string& pluginName) {
  return AotAndroidUtil::CallAndroidMethod<JavaObject>(hostBridgeObj, "getPlugin", {pluginName});
}

JavaObject AotHostBridgeMgr::IPlugin::Create() {
  return engine::java::JavaProxy::Create(INTERFACE_NAME, std::make_shared<IPlugin>());
}

engine::java::JavaValue AotHostBridgeMgr::IPlugin::Invoke(
    const std::string& /*method*/, const std::vector<engine::java::JavaValue>& /*args*/) {
  return {};
}

}  // namespace velmor::host

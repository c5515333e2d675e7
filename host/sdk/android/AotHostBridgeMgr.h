#pragma once
// The SDK layer's connection to the Java bridge component: fetches the bridge object once,
// registers the SDK layer's message callback with it, and hands out its named plug-ins.
//
// If the bridge class or object cannot be reached (no Java VM, no such class, getInstance
// throws), the failure passes out of the first Instance() and the manager stays stored without
// a bridge object: a later GetPluginObj fails.

#include <memory>
#include <string>

#include "engine/java/JavaProxy.h"
#include "engine/java/JavaRef.h"
#include "host/common/ObjectSingleton.h"

namespace velmor::host {

class AotHostBridgeMgr {
 public:
  static constexpr const char* BRIDGE_CLASS = "com.velmor.hostsdk.HostBridge";

  static AotHostBridgeMgr& Instance();

  // Connects to the bridge: getInstance, then setMessageCallback with a new
  // AotMessageCallBack. The class handle is released in every case.
  void InitSelf();

  // The bridge's plug-in `pluginName`, or a null object when it has none.
  engine::java::JavaObject GetPluginObj(const std::string& pluginName);

  bool HasBridgeObject() const { return static_cast<bool>(hostBridgeObj); }
  // Whether the class handle is still held (it never is once InitSelf has ended).
  bool HoldsBridgeClass() const { return static_cast<bool>(hostBridgeClass); }

  // The proxy type of com.velmor.hostsdk.base.IPlugin: no methods of its own. The host never
  // makes one; the game code may.
  class IPlugin : public engine::java::JavaProxyHandler {
   public:
    static constexpr const char* INTERFACE_NAME = "com.velmor.hostsdk.base.IPlugin";
    static engine::java::JavaObject Create();
    engine::java::JavaValue Invoke(const std::string& method,
                                   const std::vector<engine::java::JavaValue>& args) override;
  };

 private:
  friend class ObjectSingleton;
  AotHostBridgeMgr() = default;
  AotHostBridgeMgr(const AotHostBridgeMgr&) = delete;
  AotHostBridgeMgr& operator=(const AotHostBridgeMgr&) = delete;

  engine::java::JavaClass hostBridgeClass;
  engine::java::JavaObject hostBridgeObj;
  static AotHostBridgeMgr* _instance;
};

}  // namespace velmor::host

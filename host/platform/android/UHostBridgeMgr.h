#pragma once
// The launcher module's own connection to the Java bridge component, made on the first platform
// query: fetches the bridge object, registers a MessageCallBack of its own (which only logs),
// and hands out the bridge's plug-ins.
//
// If the bridge cannot be reached, the failure passes out of the first Instance() and the
// manager stays stored without a bridge object: a later GetPluginObj fails.

#include <string>
#include <vector>

#include "engine/java/JavaProxy.h"
#include "engine/java/JavaRef.h"
#include "host/common/USingleton.h"

namespace velmor::host {

class UHostBridgeMgr : public USingleton<UHostBridgeMgr> {
 public:
  static constexpr const char* BRIDGE_CLASS = "com.velmor.hostsdk.HostBridge";

  UHostBridgeMgr() = default;

  // The bridge's plug-in `pluginName`, or a null object when it has none.
  engine::java::JavaObject GetPluginObj(const std::string& pluginName);

  bool HasBridgeObject() const { return static_cast<bool>(hostBridgeObj); }
  bool HoldsBridgeClass() const { return static_cast<bool>(hostBridgeClass); }

  // The proxy of com.velmor.hostsdk.IMessageCallback: callCScriptFunc writes one info line,
  // the other methods do nothing. Called by the Java side on any of its threads.
  class MessageCallBack : public engine::java::JavaProxyHandler {
   public:
    static constexpr const char* INTERFACE_NAME = "com.velmor.hostsdk.IMessageCallback";
    static engine::java::JavaObject Create();
    engine::java::JavaValue Invoke(const std::string& method,
                                   const std::vector<engine::java::JavaValue>& args) override;
  };

  // The proxy type of com.velmor.hostsdk.base.IPlugin, with no methods; never made by the host.
  class IPlugin : public engine::java::JavaProxyHandler {
   public:
    static constexpr const char* INTERFACE_NAME = "com.velmor.hostsdk.base.IPlugin";
    static engine::java::JavaObject Create();
    engine::java::JavaValue Invoke(const std::string& method,
                                   const std::vector<engine::java::JavaValue>& args) override;
  };

 protected:
  // Connects to the bridge; the class handle is released in every case.
  void Init() override;

 private:
  engine::java::JavaClass hostBridgeClass;
  engine::java::JavaObject hostBridgeObj;
};

}  // namespace velmor::host

package com.velmor.hostsdk;

import com.velmor.hostsdk.base.IPlugin;
import com.velmor.hostsdk.plugins.Device;
import com.velmor.hostsdk.plugins.VlInSdk;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The SDK's single bridge object: hands out the named plug-ins and sends results back through
 * every message callback registered with it (each host module registers its own).
 */
public final class HostBridge {
  private static HostBridge instance;

  private final List<IMessageCallback> callbacks = new ArrayList<IMessageCallback>();
  private final Map<String, IPlugin> plugins = new LinkedHashMap<String, IPlugin>();

  private HostBridge() {
    plugins.put("VlInSdk", new VlInSdk(this));
    plugins.put("Device", new Device());
  }

  public static HostBridge getInstance() {
    HostSdkRecord.call("getInstance");
    if (HostSdkConfig.current().getInstanceFails()) {
      throw new IllegalStateException("the host SDK is not available on this device");
    }
    synchronized (HostBridge.class) {
      if (instance == null) instance = new HostBridge();
      return instance;
    }
  }

  public void setMessageCallback(IMessageCallback callback) {
    HostSdkRecord.call("setMessageCallback", callback == null ? null : "callback");
    if (callback == null) return;
    synchronized (callbacks) {
      callbacks.add(callback);
    }
    ((VlInSdk) plugins.get("VlInSdk")).callbackRegistered();
  }

  public IPlugin getPlugin(String name) {
    HostSdkRecord.call("getPlugin", name);
    if (HostSdkConfig.current().missingPlugins().contains(name)) return null;
    return plugins.get(name);
  }

  /**
   * Delivers a result to every registered callback, in the order they were registered; the
   * record's answer line follows once all of them have returned.
   */
  public void deliver(int code, String message) {
    List<IMessageCallback> targets;
    synchronized (callbacks) {
      targets = new ArrayList<IMessageCallback>(callbacks);
    }
    for (IMessageCallback callback : targets) {
      try {
        callback.callCScriptFunc(code, message);
      } catch (RuntimeException e) {
        HostSdkRecord.failure("callCScriptFunc", e);
      }
    }
    HostSdkRecord.answer(code, message, targets.size());
  }

  /** The number of callbacks registered so far (for tests). */
  public int callbackCount() {
    synchronized (callbacks) {
      return callbacks.size();
    }
  }

  /** The bridge object if one was handed out, without recording a call (for tests). */
  static synchronized HostBridge existing() {
    return instance;
  }

  /** Forgets the bridge object (tests that start over within one VM). */
  static synchronized void forget() {
    instance = null;
  }
}

package com.velmor.hostsdk;

/** How the bridge sends results back to the host: the host implements it and registers it. */
public interface IMessageCallback {
  void callCScriptFunc(int hashCode, String message);

  void sendMessageToLua(int hashCode, String message);

  void releaseFunction(int hashCode);
}

package com.velmor.bench;

import com.velmor.hostsdk.IMessageCallback;

/** Calls a proxy from Java in a loop, so the bench times Java-to-C++ calls alone. */
public final class ProxyLoop {
  private ProxyLoop() {}

  public static void run(Runnable target, int times) {
    for (int i = 0; i < times; ++i) target.run();
  }

  public static void message(IMessageCallback target, int times) {
    for (int i = 0; i < times; ++i) target.callCScriptFunc(5, "1");
  }
}

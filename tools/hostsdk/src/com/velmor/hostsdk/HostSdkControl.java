package com.velmor.hostsdk;

import java.util.List;

/** What tests use to steer the SDK and read what it received. */
public final class HostSdkControl {
  private HostSdkControl() {}

  /** Replaces the configuration (properties text) and forgets the bridge and the record. */
  public static void configure(String propertiesText) {
    HostSdkConfig.replace(propertiesText);
    HostBridge.forget();
    HostSdkRecord.clear();
  }

  public static int lineCount() {
    return HostSdkRecord.lines().size();
  }

  /** Line {@code i} of the record: one JSON object. */
  public static String line(int i) {
    return HostSdkRecord.lines().get(i);
  }

  /** All lines of the record, each followed by a line feed. */
  public static String lines() {
    StringBuilder out = new StringBuilder();
    for (String line : HostSdkRecord.lines()) out.append(line).append('\n');
    return out.toString();
  }

  public static int reportCount() {
    return HostSdkRecord.reports().size();
  }

  public static String report(int i) {
    return HostSdkRecord.reports().get(i);
  }

  /** Sends a result to every registered message callback from a new Java thread, and waits. */
  public static void deliverFromJavaThread(final int code, final String message)
      throws InterruptedException {
    final HostBridge bridge = HostBridge.existing();
    if (bridge == null) throw new IllegalStateException("no bridge object was handed out yet");
    Thread t =
        new Thread(
            new Runnable() {
              @Override
              public void run() {
                bridge.deliver(code, message);
              }
            },
            "hostsdk-test-deliver");
    t.start();
    t.join();
  }

  public static int callbackCount() {
    HostBridge bridge = HostBridge.existing();
    return bridge == null ? 0 : bridge.callbackCount();
  }
}

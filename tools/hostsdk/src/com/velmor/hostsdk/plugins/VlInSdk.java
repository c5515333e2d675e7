package com.velmor.hostsdk.plugins;

import com.velmor.hostsdk.HostBridge;
import com.velmor.hostsdk.HostSdkConfig;
import com.velmor.hostsdk.HostSdkRecord;
import com.velmor.hostsdk.base.IPlugin;

/**
 * The SDK proper: initialisation, answered later from a thread of its own through the bridge's
 * message callbacks, and analytics texts, recorded as they arrive.
 */
public final class VlInSdk implements IPlugin {
  private final HostBridge bridge;
  private boolean answeredEarly;

  public VlInSdk(HostBridge bridge) {
    this.bridge = bridge;
  }

  public void initSdk(int code) {
    HostSdkRecord.call("initSdk", code);
    HostSdkConfig config = HostSdkConfig.current();
    String mode = config.initMode();
    if (mode.equals("never") || mode.equals("early")) return;
    answerLater(code, config, mode.equals("twice") ? 2 : 1);
  }

  public void gameReport(String text) {
    HostSdkRecord.call("gameReport", text);
    HostSdkRecord.report(text);
  }

  /**
   * The bridge got a message callback: in "early" mode the answer goes out now, unasked, and the
   * registration returns only once it was delivered, so it always comes before the host asks.
   */
  public void callbackRegistered() {
    HostSdkConfig config = HostSdkConfig.current();
    Thread answer;
    synchronized (this) {
      if (!config.initMode().equals("early") || answeredEarly) return;
      answeredEarly = true;
      answer = answerLater(999, config, 1);
    }
    try {
      answer.join();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  private Thread answerLater(final int code, HostSdkConfig config, final int times) {
    final long delay = config.initDelayMillis();
    final String message = config.initAnswer();
    Thread answer =
        new Thread(
            new Runnable() {
              @Override
              public void run() {
                try {
                  Thread.sleep(delay);
                } catch (InterruptedException e) {
                  return;
                }
                for (int i = 0; i < times; ++i) bridge.deliver(code, message);
              }
            },
            "hostsdk-init-answer");
    answer.setDaemon(true);
    answer.start();
    return answer;
  }
}

package com.velmor.hostsdk.plugins;

import com.velmor.hostsdk.HostSdkConfig;
import com.velmor.hostsdk.HostSdkRecord;
import com.velmor.hostsdk.base.IPlugin;

/** Facts about the device and the sales channel the package was built for. */
public final class Device implements IPlugin {
  public String getChannelId() {
    HostSdkRecord.call("getChannelId");
    return HostSdkConfig.current().channelId();
  }
}

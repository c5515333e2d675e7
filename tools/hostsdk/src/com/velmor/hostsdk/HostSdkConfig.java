package com.velmor.hostsdk;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.Reader;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Properties;
import java.util.Set;

/**
 * How the SDK behaves, from a properties file (UTF-8) named by the system property
 * "velmor.hostsdk.config", then system properties "velmor.hostsdk.KEY" on top; tests may
 * replace it with {@link HostSdkControl#configure}. Keys:
 *
 * <ul>
 *   <li>init.answer: the message of the initialisation answer (default "1")
 *   <li>init.answerNull: true to answer with null instead
 *   <li>init.mode: once (default), twice, never, or early (answered when a message callback
 *       is registered, before the registration returns: always before the host asked)
 *   <li>init.delayMs: how long after the request the answer goes out (default 50)
 *   <li>device.channelId: what Device.getChannelId answers (default "official")
 *   <li>plugins.missing: comma-separated plug-in names getPlugin answers with null
 *   <li>getInstance.fails: true to make HostBridge.getInstance throw
 *   <li>record.file: where every call received is written, one JSON object a line
 * </ul>
 */
public final class HostSdkConfig {
  private static final String PREFIX = "velmor.hostsdk.";
  private static HostSdkConfig current;

  private final Properties values;

  private HostSdkConfig(Properties values) {
    this.values = values;
  }

  public static synchronized HostSdkConfig current() {
    if (current == null) current = fromSystem();
    return current;
  }

  static synchronized void replace(String propertiesText) {
    Properties values = new Properties();
    try {
      values.load(new StringReader(propertiesText));
    } catch (IOException e) {
      throw new IllegalArgumentException("bad host SDK configuration: " + e.getMessage(), e);
    }
    current = new HostSdkConfig(values);
  }

  private static HostSdkConfig fromSystem() {
    Properties values = new Properties();
    String file = System.getProperty(PREFIX + "config");
    if (file != null && !file.isEmpty()) {
      try (Reader reader =
          new InputStreamReader(new FileInputStream(file), StandardCharsets.UTF_8)) {
        values.load(reader);
      } catch (IOException e) {
        throw new IllegalStateException(
            "cannot read the host SDK configuration " + file + ": " + e.getMessage(), e);
      }
    }
    for (String name : System.getProperties().stringPropertyNames()) {
      if (name.startsWith(PREFIX) && !name.equals(PREFIX + "config")) {
        values.setProperty(name.substring(PREFIX.length()), System.getProperty(name));
      }
    }
    return new HostSdkConfig(values);
  }

  public String initAnswer() {
    if (Boolean.parseBoolean(values.getProperty("init.answerNull", "false"))) return null;
    return values.getProperty("init.answer", "1");
  }

  public String initMode() {
    String mode = values.getProperty("init.mode", "once");
    if (!Arrays.asList("once", "twice", "never", "early").contains(mode)) {
      throw new IllegalStateException("init.mode must be once, twice, never or early: " + mode);
    }
    return mode;
  }

  public long initDelayMillis() {
    try {
      return Math.max(0, Long.parseLong(values.getProperty("init.delayMs", "50").trim()));
    } catch (NumberFormatException e) {
      throw new IllegalStateException("init.delayMs must be a number of milliseconds", e);
    }
  }

  public String channelId() {
    return values.getProperty("device.channelId", "official");
  }

  public Set<String> missingPlugins() {
    Set<String> names = new HashSet<String>();
    for (String name : values.getProperty("plugins.missing", "").split(",")) {
      if (!name.trim().isEmpty()) names.add(name.trim());
    }
    return names;
  }

  public boolean getInstanceFails() {
    return Boolean.parseBoolean(values.getProperty("getInstance.fails", "false"));
  }

  public String recordFile() {
    return values.getProperty("record.file", "");
  }
}

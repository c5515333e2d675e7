package com.velmor.hostsdk;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * Everything the SDK received, in order: each call with its arguments, each answer it sent, and
 * the analytics texts. Kept in memory for tests and, when the configuration names a file,
 * appended to it as one JSON object a line (UTF-8), flushed line by line so a run cut short
 * keeps what happened.
 */
public final class HostSdkRecord {
  private static final List<String> lines = new ArrayList<String>();
  private static final List<String> reports = new ArrayList<String>();
  private static OutputStream file;
  private static boolean fileOpened;

  private HostSdkRecord() {}

  public static void call(String method, Object... args) {
    StringBuilder line = new StringBuilder("{\"call\":");
    quote(line, method);
    line.append(",\"args\":[");
    for (int i = 0; i < args.length; ++i) {
      if (i > 0) line.append(',');
      value(line, args[i]);
    }
    line.append("],\"thread\":");
    quote(line, Thread.currentThread().getName());
    line.append('}');
    add(line.toString());
  }

  static void answer(int code, String message, int callbacks) {
    StringBuilder line = new StringBuilder("{\"answer\":");
    line.append(code).append(",\"message\":");
    value(line, message);
    line.append(",\"callbacks\":").append(callbacks).append('}');
    add(line.toString());
  }

  static void failure(String where, Throwable thrown) {
    StringBuilder line = new StringBuilder("{\"failure\":");
    quote(line, where);
    line.append(",\"error\":");
    quote(line, thrown.toString());
    line.append('}');
    add(line.toString());
  }

  public static synchronized void report(String text) {
    reports.add(text);
  }

  static synchronized List<String> lines() {
    return new ArrayList<String>(lines);
  }

  static synchronized List<String> reports() {
    return new ArrayList<String>(reports);
  }

  static synchronized void clear() {
    lines.clear();
    reports.clear();
  }

  private static synchronized void add(String line) {
    lines.add(line);
    if (!fileOpened) {
      fileOpened = true;
      String path = HostSdkConfig.current().recordFile();
      if (!path.isEmpty()) {
        try {
          file = new FileOutputStream(path, false);
        } catch (IOException e) {
          System.err.println("host SDK: cannot write the record " + path + ": " + e.getMessage());
        }
      }
    }
    if (file == null) return;
    try {
      file.write((line + "\n").getBytes(StandardCharsets.UTF_8));
      file.flush();
    } catch (IOException e) {
      System.err.println("host SDK: cannot write the record: " + e.getMessage());
      file = null;
    }
  }

  private static void value(StringBuilder out, Object value) {
    if (value == null) {
      out.append("null");
    } else if (value instanceof Integer || value instanceof Boolean) {
      out.append(value);
    } else {
      quote(out, value.toString());
    }
  }

  private static void quote(StringBuilder out, String text) {
    out.append('"');
    for (int i = 0; i < text.length(); ++i) {
      char c = text.charAt(i);
      switch (c) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default:
          if (c < 0x20) {
            out.append(String.format("\\u%04x", (int) c));
          } else {
            out.append(c);
          }
      }
    }
    out.append('"');
  }
}

package com.velmor.enginetest;

import java.util.ArrayList;
import java.util.List;

/** The Java side of the bridge tests: methods of every argument and result kind. */
public class BridgeProbe {
  private final String name;
  private final List<String> heard = new ArrayList<String>();

  public BridgeProbe(String name) {
    this.name = name;
  }

  public static BridgeProbe create(String name) {
    return new BridgeProbe(name);
  }

  public static int add(int a, int b) {
    return a + b;
  }

  public static boolean not(boolean value) {
    return !value;
  }

  public static String echo(String text) {
    return text;
  }

  public static String nothing() {
    return null;
  }

  public static int length(String text) {
    return text.length();
  }

  public static String fromCodePoints(int a, int b, int c) {
    return new String(new int[] {a, b, c}, 0, 3);
  }

  public static void fail(String message) {
    throw new IllegalStateException(message);
  }

  public static boolean isNull(Object value) {
    return value == null;
  }

  public static boolean currentThreadIsDaemon() {
    return Thread.currentThread().isDaemon();
  }

  public static Thread currentThread() {
    return Thread.currentThread();
  }

  public static boolean isAlive(Thread thread) {
    return thread.isAlive();
  }

  public String getName() {
    return name;
  }

  public void hear(String text) {
    heard.add(text);
  }

  public String heard() {
    return String.join("|", heard);
  }

  public String describe(BridgeProbe other) {
    return name + "+" + other.name;
  }

  /** Calls every method of a greeter and joins what came back. */
  public static String useGreeter(Greeter greeter, String name) {
    greeter.tell("hello " + name);
    return greeter.greet(name, 2, true) + "/" + greeter.count() + "/" + greeter.ready() + "/"
        + (greeter.pass(greeter) == greeter);
  }

  public static String objectMethods(Object proxy, Object other) {
    return proxy.toString() + "|" + (proxy.hashCode() == System.identityHashCode(proxy)) + "|"
        + proxy.equals(proxy) + "|" + proxy.equals(other);
  }

  /** The greeter's answer, or the class and message of what it threw. */
  public static String greetCatching(Greeter greeter, String name) {
    try {
      return greeter.greet(name, 1, false);
    } catch (RuntimeException e) {
      return e.getClass().getName() + ": " + e.getMessage();
    }
  }

  /** Calls the greeter from a new Java thread named {@code threadName} and waits for it. */
  public static String greetFromThread(final Greeter greeter, String threadName)
      throws InterruptedException {
    final String[] result = new String[1];
    Thread t =
        new Thread(
            new Runnable() {
              @Override
              public void run() {
                result[0] = greeter.greet(Thread.currentThread().getName(), 1, false);
              }
            },
            threadName);
    t.start();
    t.join();
    return result[0];
  }

  public static int countOf(Greeter greeter) {
    return greeter.count();
  }
}

package com.velmor.engine.java;

import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;

/**
 * The invocation handler of the engine's proxies: every call goes to C++ (registered with
 * RegisterNatives when the bridge starts), which finds its handler by {@code handle}.
 */
final class NativeInvocationHandler implements InvocationHandler {
  private final long handle;
  private final String interfaceName;

  NativeInvocationHandler(long handle, String interfaceName) {
    this.handle = handle;
    this.interfaceName = interfaceName;
  }

  @Override
  public native Object invoke(Object proxy, Method method, Object[] args) throws Throwable;
}

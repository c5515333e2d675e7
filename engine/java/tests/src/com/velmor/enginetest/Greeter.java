package com.velmor.enginetest;

/** An interface the bridge tests implement in C++. */
public interface Greeter {
  String greet(String name, int times, boolean loud);

  int count();

  boolean ready();

  void tell(String text);

  Object pass(Object value);
}

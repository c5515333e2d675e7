package com.velmor.hostsdk.base;

/** A named plug-in that the bridge hands out; each one adds its own methods. */
public interface IPlugin {}

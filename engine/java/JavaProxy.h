#pragma once
// Java objects implementing a Java interface in C++: a java.lang.reflect.Proxy whose
// InvocationHandler's invoke is native. A call from Java arrives in Invoke, on the Java
// caller's thread, with the method's name and the boxed arguments (Integer as int32, Boolean
// as bool, String as text, null as none, anything else as an object); the result goes back
// converted to the method's return type (none for a primitive gives 0 or false).
//
// toString, hashCode and equals are answered by the proxy itself (the interface name and a
// number; identity). An exception thrown by Invoke becomes a java.lang.RuntimeException with
// its message on the Java side: it never unwinds through Java frames. After
// JavaVm::StopCalls the handler is no longer called.

#include <memory>
#include <string>
#include <vector>

#include "engine/java/JavaRef.h"
#include "engine/java/JavaValue.h"

namespace velmor::engine::java {

class JavaProxyHandler {
 public:
  virtual ~JavaProxyHandler() = default;
  virtual JavaValue Invoke(const std::string& method, const std::vector<JavaValue>& args) = 0;
};

class JavaProxy {
 public:
  // A new proxy implementing the interface `interfaceName` (dotted). The handler is kept for
  // the process: Java may hold the proxy anywhere.
  static JavaObject Create(const std::string& interfaceName,
                           std::shared_ptr<JavaProxyHandler> handler);
};

}  // namespace velmor::engine::java

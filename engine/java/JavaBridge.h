#pragma once
// Calls into Java by name: find a class by its dotted name, call a static or an instance method
// with boxed arguments, get the result converted.
//
// A method is found by its name and the kinds of the arguments (int32 takes an int parameter,
// bool a boolean, text a String or any supertype, an object or none any reference type it
// fits); the first public match is taken and kept, so later calls of the same name with the
// same kinds skip the lookup. Each call runs in its own JNI local frame. A Java exception, a
// missing class or a missing method becomes a JavaException (the Java side's exception is
// cleared); calls may come from any thread.

#include <string>
#include <vector>

#include "engine/java/JavaRef.h"
#include "engine/java/JavaValue.h"

namespace velmor::engine::java {

using JavaArgs = std::vector<JavaValue>;

class JavaBridge {
 public:
  // Throws JavaException (java.lang.ClassNotFoundException ...) when there is no such class.
  static JavaClass FindClass(const std::string& dottedName);

  static JavaValue CallStatic(const JavaClass& javaClass, const std::string& method,
                              const JavaArgs& args = {});
  // Throws JavaNullObjectError for a null object.
  static JavaValue Call(const JavaObject& object, const std::string& method,
                        const JavaArgs& args = {});

  template <typename R>
  static R CallStatic(const JavaClass& javaClass, const std::string& method,
                      const JavaArgs& args = {}) {
    return CallStatic(javaClass, method, args).template As<R>();
  }
  template <typename R>
  static R Call(const JavaObject& object, const std::string& method, const JavaArgs& args = {}) {
    return Call(object, method, args).template As<R>();
  }

  // The Java class name of an object ("com.velmor.hostsdk.HostBridge").
  static std::string ClassNameOf(const JavaObject& object);
};

}  // namespace velmor::engine::java

#pragma once
// Inside the bridge: the Java classes and member ids every call uses, looked up once when the
// VM starts (or is adopted), and the helpers that turn a pending Java exception into a C++ one.

#include <jni.h>

#include <string>
#include <utility>

namespace velmor::engine::java::detail {

struct JniCache {
  jclass objectClass, stringClass, integerClass, booleanClass, classClass, throwableClass;
  jclass methodClass, proxyClass, systemClass, runtimeExceptionClass, handlerClass;
  jobject intType, booleanType, voidType;  // int.class, boolean.class, void.class
  jobject loader;                          // the loader of the engine's classes
  jmethodID classGetName, classGetMethods, classGetClassLoader, classIsPrimitive, classForName;
  jmethodID throwableGetMessage;
  jmethodID methodGetName, methodGetParameterTypes, methodGetReturnType, methodGetModifiers;
  jmethodID integerValueOf, integerIntValue, booleanValueOf, booleanBooleanValue;
  jmethodID systemIdentityHashCode, proxyNewProxyInstance, handlerInit;
  jfieldID handlerHandle, handlerInterfaceName;
};

// Valid once the VM runs.
const JniCache& Cache();
// Fills the cache and registers the proxies' native method; run on the thread that started or
// adopted the VM.
void InitCache(JNIEnv* env);

// The pending exception's Java class name and message; the exception is cleared.
std::pair<std::string, std::string> TakePendingException(JNIEnv* env);
// Throws a JavaException "<doing>: <class>: <message>" when a Java exception is pending.
void CheckJava(JNIEnv* env, const char* doing, const std::string& what);

// As CheckJava, for a pending exception of a call on `owner`: "<doing> <Class>.<member>: ..."
// (the class name is read only after the exception was taken).
void CheckJavaOn(JNIEnv* env, const char* doing, jclass owner, const std::string& member);

// The class name of a Class object ("java.lang.String"); "" when it cannot be read.
std::string ClassName(JNIEnv* env, jclass javaClass);

// Pops a JNI local frame when it goes out of scope.
class LocalFrame {
 public:
  LocalFrame(JNIEnv* env, jint capacity);
  ~LocalFrame() { env_->PopLocalFrame(nullptr); }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  JNIEnv* env_;
};

}  // namespace velmor::engine::java::detail

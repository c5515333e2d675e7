/*
 * Looks up the Java classes, method IDs and field IDs the bridge needs once, and turns pending
 * Java exceptions into C++ ones. InitCache must run before anything reads Cache() or asks
 * ClassName for a name; it fills a local struct and publishes it only when each step has
 * succeeded. The Check functions are meant to follow a JNI call directly: they do nothing without
 * a pending exception, and otherwise clear it through TakePendingException and throw a
 * JavaException with its class and message.
 */
#include "engine/java/JniCache.h"

#include <fmt/format.h>

#include "engine/java/JavaError.h"
#include "engine/java/JavaText.h"

namespace velmor::engine::java {

// The native half of the proxies' invocation handler (JavaProxy.cpp).
jobject JNICALL NativeInvoke(JNIEnv* env, jobject self, jobject proxy, jobject method,
                             jobjectArray args);

namespace detail {

namespace {

JniCache cache{};

// FindClass gives a local reference, usable only on this thread and for a limited time. The global
// one works on every thread and keeps the class loaded, which the cached method and field IDs
// depend on.
jclass GlobalClass(JNIEnv* env, const char* name) {
  jclass local = env->FindClass(name);
  if (local == nullptr) {
    auto [cls, message] = TakePendingException(env);
    throw JavaException(fmt::format("the Java VM lacks the class {} ({}: {})", name, cls, message),
                        cls, message);
  }
  auto global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return global;
}

// The signature is in JNI form and must match exactly, return type included:
// "(I)Ljava/lang/Integer;" takes an int and returns an Integer. A failed lookup leaves a Java
// error pending, which is cleared before throwing.
jmethodID Method(JNIEnv* env, jclass c, const char* name, const char* sig, bool isStatic = false) {
  jmethodID id = isStatic ? env->GetStaticMethodID(c, name, sig) : env->GetMethodID(c, name, sig);
  if (id == nullptr) {
    env->ExceptionClear();
    throw JavaError(fmt::format("the Java VM lacks the method {}{}", name, sig));
  }
  return id;
}

// FindClass cannot look up primitive types, so int, boolean and void come from the TYPE field of
// their box classes. Integer.TYPE is int.class, a different object from Integer.class.
jobject PrimitiveType(JNIEnv* env, const char* boxName) {
  jclass box = env->FindClass(boxName);
  jfieldID field = env->GetStaticFieldID(box, "TYPE", "Ljava/lang/Class;");
  jobject type = env->GetStaticObjectField(box, field);
  jobject global = env->NewGlobalRef(type);
  env->DeleteLocalRef(type);
  env->DeleteLocalRef(box);
  return global;
}

}  // namespace

const JniCache& Cache() { return cache; }

void InitCache(JNIEnv* env) {
  LocalFrame frame(env, 32);
  // Classes are resolved before the methods, since each ID lookup needs its class; the loader
  // comes later still, as it is read through classGetClassLoader.
  JniCache c{};
  c.objectClass = GlobalClass(env, "java/lang/Object");
  c.stringClass = GlobalClass(env, "java/lang/String");
  c.integerClass = GlobalClass(env, "java/lang/Integer");
  c.booleanClass = GlobalClass(env, "java/lang/Boolean");
  c.classClass = GlobalClass(env, "java/lang/Class");
  c.throwableClass = GlobalClass(env, "java/lang/Throwable");
  c.methodClass = GlobalClass(env, "java/lang/reflect/Method");
  c.proxyClass = GlobalClass(env, "java/lang/reflect/Proxy");
  c.systemClass = GlobalClass(env, "java/lang/System");
  c.runtimeExceptionClass = GlobalClass(env, "java/lang/RuntimeException");
  c.handlerClass = GlobalClass(env, "com/velmor/engine/java/NativeInvocationHandler");
  c.intType = PrimitiveType(env, "java/lang/Integer");
  c.booleanType = PrimitiveType(env, "java/lang/Boolean");
  c.voidType = PrimitiveType(env, "java/lang/Void");

  c.classGetName = Method(env, c.classClass, "getName", "()Ljava/lang/String;");
  c.classGetMethods = Method(env, c.classClass, "getMethods", "()[Ljava/lang/reflect/Method;");
  c.classGetClassLoader =
      Method(env, c.classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
  c.classIsPrimitive = Method(env, c.classClass, "isPrimitive", "()Z");
  c.classForName = Method(env, c.classClass, "forName",
                          "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;", true);
  c.throwableGetMessage = Method(env, c.throwableClass, "getMessage", "()Ljava/lang/String;");
  c.methodGetName = Method(env, c.methodClass, "getName", "()Ljava/lang/String;");
  c.methodGetParameterTypes =
      Method(env, c.methodClass, "getParameterTypes", "()[Ljava/lang/Class;");
  c.methodGetReturnType = Method(env, c.methodClass, "getReturnType", "()Ljava/lang/Class;");
  c.methodGetModifiers = Method(env, c.methodClass, "getModifiers", "()I");
  c.integerValueOf = Method(env, c.integerClass, "valueOf", "(I)Ljava/lang/Integer;", true);
  c.integerIntValue = Method(env, c.integerClass, "intValue", "()I");
  c.booleanValueOf = Method(env, c.booleanClass, "valueOf", "(Z)Ljava/lang/Boolean;", true);
  c.booleanBooleanValue = Method(env, c.booleanClass, "booleanValue", "()Z");
  c.systemIdentityHashCode =
      Method(env, c.systemClass, "identityHashCode", "(Ljava/lang/Object;)I", true);
  c.proxyNewProxyInstance = Method(
      env, c.proxyClass, "newProxyInstance",
      "(Ljava/lang/ClassLoader;[Ljava/lang/Class;Ljava/lang/reflect/InvocationHandler;)"
      "Ljava/lang/Object;",
      true);
  // The constructor takes a Java long and a String, the same types as the fields handle and
  // interfaceName looked up below.
  c.handlerInit = Method(env, c.handlerClass, "<init>", "(JLjava/lang/String;)V");
  c.handlerHandle = env->GetFieldID(c.handlerClass, "handle", "J");
  c.handlerInterfaceName = env->GetFieldID(c.handlerClass, "interfaceName", "Ljava/lang/String;");
  if (c.handlerHandle == nullptr || c.handlerInterfaceName == nullptr) {
    env->ExceptionClear();
    throw JavaError("the engine's Java classes do not match this build (NativeInvocationHandler)");
  }
  // Kept globally because FindClass on a natively attached thread searches the system class
  // loader, which may not see the application's classes.
  jobject loader = env->CallObjectMethod(c.handlerClass, c.classGetClassLoader);
  CheckJava(env, "reading the engine's class loader", "");
  c.loader = env->NewGlobalRef(loader);

  // The name and signature must equal the native method declared in NativeInvocationHandler.
  // Registering binds it to NativeInvoke directly, so no exported symbol with a JNI-style name is
  // needed.
  JNINativeMethod natives[] = {
      {const_cast<char*>("invoke"),
       const_cast<char*>(
           "(Ljava/lang/Object;Ljava/lang/reflect/Method;[Ljava/lang/Object;)Ljava/lang/Object;"),
       reinterpret_cast<void*>(&NativeInvoke)}};
  if (env->RegisterNatives(c.handlerClass, natives, 1) != JNI_OK) {
    auto [cls, message] = TakePendingException(env);
    throw JavaException("cannot register the proxies' native invoke: " + cls + ": " + message, cls,
                        message);
  }
  // Published last, so a failure above leaves the cache as it was.
  cache = c;
}

// Gives the dotted name, such as "java.lang.String", or "" for a null class or when getName
// throws. It clears that exception, so an earlier pending one must be taken before calling this.
std::string ClassName(JNIEnv* env, jclass javaClass) {
  if (javaClass == nullptr) return {};
  auto name = static_cast<jstring>(env->CallObjectMethod(javaClass, cache.classGetName));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return {};
  }
  std::string text = ReadJavaString(env, name);
  env->DeleteLocalRef(name);
  return text;
}

std::pair<std::string, std::string> TakePendingException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return {};
  // Cleared before the calls below, because JNI allows only a few functions while an exception is
  // pending; the local reference keeps the throwable usable.
  env->ExceptionClear();
  std::string className;
  std::string message;
  jclass thrownClass = env->GetObjectClass(thrown);
  // Until InitCache has published the cache there is no method ID to ask with; the exception is
  // still cleared, and both texts stay empty.
  if (cache.classGetName != nullptr) {
    className = ClassName(env, thrownClass);
    auto text = static_cast<jstring>(env->CallObjectMethod(thrown, cache.throwableGetMessage));
    // getMessage can be overridden and may throw itself; the message then stays empty and the
    // class name is still reported. A null message also reads as "".
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
    } else {
      message = ReadJavaString(env, text);
      env->DeleteLocalRef(text);
    }
  }
  env->DeleteLocalRef(thrownClass);
  env->DeleteLocalRef(thrown);
  return {className, message};
}

void CheckJava(JNIEnv* env, const char* doing, const std::string& what) {
  if (!env->ExceptionCheck()) return;
  auto [cls, message] = TakePendingException(env);
  // With doing "loading" and what "a.B", an IllegalStateException saying "closed" gives "loading
  // a.B: java.lang.IllegalStateException: closed". An empty what or message drops its part along
  // with the separator.
  std::string text = what.empty() ? std::string(doing) : fmt::format("{} {}", doing, what);
  text += ": " + cls;
  if (!message.empty()) text += ": " + message;
  throw JavaException(text, cls, message);
}

void CheckJavaOn(JNIEnv* env, const char* doing, jclass owner, const std::string& member) {
  if (!env->ExceptionCheck()) return;
  // Taken before ClassName runs below, since that calls into Java, which is not allowed while an
  // exception is pending.
  auto [cls, message] = TakePendingException(env);
  std::string text = fmt::format("{} {}.{}: {}", doing, ClassName(env, owner), member, cls);
  if (!message.empty()) text += ": " + message;
  throw JavaException(text, cls, message);
}

LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : env_(env) {
  // A failed push leaves an OutOfMemoryError pending, which is cleared in favour of the C++
  // exception. As the constructor throws, the destructor does not run for a frame that was never
  // pushed.
  if (env->PushLocalFrame(capacity) != JNI_OK) {
    env->ExceptionClear();
    throw JavaError("the Java VM is out of memory (local frame)");
  }
}

}  // namespace detail
}  // namespace velmor::engine::java

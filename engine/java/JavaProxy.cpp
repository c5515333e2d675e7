/*
 * Lets C++ objects implement Java interfaces through java.lang.reflect.Proxy. Create stores the
 * C++ handler in a table under a number and gives that number to the Java invocation handler
 * behind the new proxy. A call on the proxy arrives in NativeInvoke, and Dispatch uses the number
 * to find the handler, converts the arguments, runs it and converts its result back. The handler
 * table and the cache of method details each have their own mutex, and neither is held while a
 * handler runs.
 */
#include "engine/java/JavaProxy.h"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "engine/java/JavaBridge.h"
#include "engine/java/JavaError.h"
#include "engine/java/JavaText.h"
#include "engine/java/JavaVm.h"
#include "engine/java/JniCache.h"

namespace velmor::engine::java {

namespace {

using detail::Cache;

// Guards both the table and nextHandle.
std::mutex handlersMutex;
std::unordered_map<jlong, std::shared_ptr<JavaProxyHandler>> handlers;
// Counting starts at 1, so 0, the default of a Java long field, does not name a handler.
jlong nextHandle = 1;

// Returns a shared pointer, so the handler stays alive for the whole call after the lock is
// released; an unknown number gives null.
std::shared_ptr<JavaProxyHandler> HandlerOf(jlong handle) {
  std::lock_guard<std::mutex> lock(handlersMutex);
  auto it = handlers.find(handle);
  return it == handlers.end() ? nullptr : it->second;
}

// A Java proxy receives its arguments as objects, so an int arrives as an Integer and a boolean as
// a Boolean. Other boxed types, such as Long, are passed on as plain objects.
JavaValue FromJava(JNIEnv* env, jobject value) {
  const auto& c = Cache();
  // Null must be handled first, because JNI's IsInstanceOf answers true for a null reference and
  // it would be taken for a String.
  if (value == nullptr) return {};
  if (env->IsInstanceOf(value, c.stringClass)) {
    return ReadJavaString(env, static_cast<jstring>(value));
  }
  if (env->IsInstanceOf(value, c.integerClass)) {
    return static_cast<std::int32_t>(env->CallIntMethod(value, c.integerIntValue));
  }
  if (env->IsInstanceOf(value, c.booleanClass)) {
    return env->CallBooleanMethod(value, c.booleanBooleanValue) == JNI_TRUE;
  }
  return JavaObject::FromLocal(env, value);
}

// An invocation handler returns an Object, so primitive results are boxed here and unboxed again
// by the generated proxy class.
jobject BoxInt(JNIEnv* env, jint value) {
  return env->CallStaticObjectMethod(Cache().integerClass, Cache().integerValueOf, value);
}

jobject BoxBool(JNIEnv* env, bool value) {
  return env->CallStaticObjectMethod(Cache().booleanClass, Cache().booleanValueOf,
                                     value ? JNI_TRUE : JNI_FALSE);
}

// The handler's result as what the method returns; a primitive result with none gives 0 or
// false (a Java proxy cannot return null there).
jobject ToJava(JNIEnv* env, jobject returnType, const JavaValue& result, const std::string& name) {
  const auto& c = Cache();
  // A void method has no use for a result, so whatever the handler returned is dropped.
  if (env->IsSameObject(returnType, c.voidType)) return nullptr;
  if (env->IsSameObject(returnType, c.intType)) {
    return BoxInt(env, result.IsNone() ? 0 : result.As<std::int32_t>());
  }
  if (env->IsSameObject(returnType, c.booleanType)) {
    return BoxBool(env, result.IsNone() ? false : result.As<bool>());
  }
  // The remaining primitives, such as long or double, are refused even when the result is none. By
  // then the handler has already run; the caller in Java sees a RuntimeException.
  if (env->CallBooleanMethod(returnType, c.classIsPrimitive) == JNI_TRUE) {
    throw JavaError(fmt::format("proxy method {} returns a primitive type the bridge does not carry",
                                name));
  }
  // For a reference type the kind of the result alone decides the object made. The proxy itself
  // throws ClassCastException if that object does not fit the declared type.
  switch (result.Kind()) {
    case JavaKind::None:
      return nullptr;
    case JavaKind::Int32:
      return BoxInt(env, result.As<std::int32_t>());
    case JavaKind::Bool:
      return BoxBool(env, result.As<bool>());
    case JavaKind::Text:
      return NewJavaString(env, result.As<std::string>());
    case JavaKind::Object:
      // The handle belongs to `result`, which ends with Dispatch. The new local reference keeps
      // the object reachable until Java has received it.
      return env->NewLocalRef(result.ObjectHandle());
  }
  return nullptr;
}

// Stands in for the handler's result when no handler may run; void and reference types get null.
jobject DefaultFor(JNIEnv* env, jobject returnType) {
  const auto& c = Cache();
  if (env->IsSameObject(returnType, c.intType)) return BoxInt(env, 0);
  if (env->IsSameObject(returnType, c.booleanType)) return BoxBool(env, false);
  return nullptr;
}

// What a proxy call needs of its Method, read once per method: Java hands a proxy the same
// Method objects on every call.
struct MethodInfo {
  std::string name;
  JavaObject returnType;
};

std::mutex methodsMutex;
std::unordered_map<jmethodID, std::shared_ptr<const MethodInfo>> methods;

std::shared_ptr<const MethodInfo> InfoOf(JNIEnv* env, jobject method) {
  // The method id serves as the key because `method` is a local reference, whose value differs
  // between calls even for the same Method.
  const jmethodID id = env->FromReflectedMethod(method);
  {
    std::lock_guard<std::mutex> lock(methodsMutex);
    auto it = methods.find(id);
    if (it != methods.end()) return it->second;
  }
  const auto& c = Cache();
  auto info = std::make_shared<MethodInfo>();
  auto nameText = static_cast<jstring>(env->CallObjectMethod(method, c.methodGetName));
  info->name = ReadJavaString(env, nameText);
  env->DeleteLocalRef(nameText);
  jobject returnType = env->CallObjectMethod(method, c.methodGetReturnType);
  info->returnType = JavaObject::FromLocal(env, returnType);
  env->DeleteLocalRef(returnType);
  std::lock_guard<std::mutex> lock(methodsMutex);
  // Java was called without the lock, so another thread may have stored the same method meanwhile.
  // emplace then keeps the first entry, and both threads return that one.
  return methods.emplace(id, std::move(info)).first->second;
}

jobject Dispatch(JNIEnv* env, jobject self, jobject proxy, jobject method, jobjectArray args) {
  const auto& c = Cache();
  const std::shared_ptr<const MethodInfo> info = InfoOf(env, method);
  const std::string& name = info->name;
  // Java passes null instead of an empty array when the method has no parameters.
  const jsize count = args == nullptr ? 0 : env->GetArrayLength(args);

  // java.lang.Object's own methods: identity, and a name that says what the proxy is.
  if (name == "hashCode" && count == 0) {
    // identityHashCode does not call the proxy. Asking the proxy for its own hashCode would come
    // back here without end.
    return BoxInt(env, env->CallStaticIntMethod(c.systemClass, c.systemIdentityHashCode, proxy));
  }
  if (name == "equals" && count == 1) {
    jobject other = env->GetObjectArrayElement(args, 0);
    return BoxBool(env, env->IsSameObject(proxy, other) == JNI_TRUE);
  }
  if (name == "toString" && count == 0) {
    auto iface = static_cast<jstring>(env->GetObjectField(self, c.handlerInterfaceName));
    // The hash is printed as unsigned hexadecimal, so 255 ends the text with "@ff".
    const jint hash = env->CallStaticIntMethod(c.systemClass, c.systemIdentityHashCode, proxy);
    return NewJavaString(env, fmt::format("velmor proxy of {}@{:x}", ReadJavaString(env, iface),
                                          static_cast<std::uint32_t>(hash)));
  }

  jobject returnType = info->returnType.Get();
  // Looked up only now, so the three methods above also work for a proxy whose handler can no
  // longer be reached.
  std::shared_ptr<JavaProxyHandler> handler = HandlerOf(env->GetLongField(self, c.handlerHandle));
  // After the host's loop has ended nothing reaches it any more.
  if (!JavaVm::CallsAccepted() || !handler) return DefaultFor(env, returnType);

  std::vector<JavaValue> values;
  values.reserve(static_cast<std::size_t>(count));
  for (jsize i = 0; i < count; ++i) {
    jobject element = env->GetObjectArrayElement(args, i);
    values.push_back(FromJava(env, element));
    // Released at once, so a long argument list does not pile up local references.
    env->DeleteLocalRef(element);
  }
  // With no lock held, the handler is free to call Java or create further proxies.
  const JavaValue result = handler->Invoke(name, values);
  return ToJava(env, returnType, result, name);
}

}  // namespace

// Registered as NativeInvocationHandler.invoke. Nothing thrown in C++ crosses into the JVM:
// it becomes a RuntimeException with the same message.
jobject JNICALL NativeInvoke(JNIEnv* env, jobject self, jobject proxy, jobject method,
                             jobjectArray args) {
  std::string failure;
  try {
    return Dispatch(env, self, proxy, method, args);
  } catch (const std::exception& e) {
    // The text is copied because what() is valid only as long as the exception object.
    failure = e.what();
  } catch (...) {
    failure = "unknown C++ exception in a proxy call";
  }
  // A Java exception that is already pending is left in place and reaches the caller instead;
  // ThrowNew must not be called on top of it.
  if (!env->ExceptionCheck()) env->ThrowNew(Cache().runtimeExceptionClass, failure.c_str());
  return nullptr;
}

JavaObject JavaProxy::Create(const std::string& interfaceName,
                             std::shared_ptr<JavaProxyHandler> handler) {
  const auto& c = Cache();
  // Done first, so an unknown interface name throws before a handler is stored.
  const JavaClass iface = JavaBridge::FindClass(interfaceName);
  JNIEnv* env = JavaVm::Env();
  detail::LocalFrame frame(env, 8);
  jlong handle = 0;
  {
    std::lock_guard<std::mutex> lock(handlersMutex);
    handle = nextHandle++;
    // The handler is stored before the proxy exists, so even the very first call on the proxy
    // finds it.
    handlers.emplace(handle, std::move(handler));
  }
  jobject invocationHandler =
      env->NewObject(c.handlerClass, c.handlerInit, handle, NewJavaString(env, interfaceName));
  detail::CheckJava(env, "cannot create the invocation handler for", interfaceName);
  jobjectArray interfaces = env->NewObjectArray(1, c.classClass, iface.Get());
  detail::CheckJava(env, "cannot create the proxy of", interfaceName);
  jobject loader = env->CallObjectMethod(iface.Get(), c.classGetClassLoader);
  // Classes of the bootstrap loader, such as java.lang.Runnable, report a null loader. The proxy
  // class must be defined in a loader that can see the interface, so the cached one is used for
  // these.
  if (loader == nullptr) loader = c.loader;
  jobject proxy = env->CallStaticObjectMethod(c.proxyClass, c.proxyNewProxyInstance, loader,
                                              interfaces, invocationHandler);
  // A name that belongs to a class and not an interface is found by FindClass but refused by
  // newProxyInstance, so it fails here.
  detail::CheckJava(env, "cannot create the proxy of", interfaceName);
  return JavaObject::FromLocal(env, proxy);
}

}  // namespace velmor::engine::java

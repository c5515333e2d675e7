/*
 * Finds Java classes and calls their methods by name through JNI and reflection. Both public call
 * forms end in Invoke, which asks Find for a method, turns the arguments into jvalues, makes the
 * JNI call and converts what comes back. Find answers from a process-wide cache guarded by a mutex
 * and falls back to Lookup, which walks the class's public methods. Failures leave as C++
 * exceptions, so JNI results are used only after the check for a pending Java exception.
 */
#include "engine/java/JavaBridge.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/java/JavaError.h"
#include "engine/java/JavaText.h"
#include "engine/java/JavaVm.h"
#include "engine/java/JniCache.h"

namespace velmor::engine::java {

namespace {

using detail::Cache;
using detail::CheckJava;
using detail::LocalFrame;

// The value of java.lang.reflect.Modifier.STATIC, tested against what getModifiers returns.
constexpr jint ACC_STATIC = 0x0008;

// A method found by name and argument kinds, kept for later calls.
struct FoundMethod {
  // The cache key does not contain the class, so Find compares this with the class being called.
  // The method id is valid only while that class stays loaded.
  JavaObject owner;  // the class it was looked up on
  jmethodID id = nullptr;
  // None stands for a void method here.
  JavaKind result = JavaKind::None;
  // Parameter classes where an object argument must be checked to fit (null elsewhere).
  std::vector<JavaObject> objectParameters;
};

// Guards methodCache. It is not held while Lookup calls into Java.
std::mutex cacheMutex;
// One key can lead to several methods, from different classes or from overloads that differ in
// their object parameters, hence the list. Entries are shared and immutable, so a caller can go on
// using one after the lock is released.
std::unordered_map<std::string, std::vector<std::shared_ptr<const FoundMethod>>> methodCache;

// The key is S or I, the name, an opening parenthesis and one character per argument kind. The
// parenthesis cannot occur in a Java identifier, so a name ending in a digit is not confused with
// a shorter name plus a kind: "Ia1(" differs from "Ia(1".
std::string CacheKey(bool isStatic, const std::string& name, const JavaArgs& args) {
  std::string key;
  key.reserve(name.size() + args.size() + 3);
  key += isStatic ? 'S' : 'I';
  key += name;
  key += '(';
  for (const JavaValue& a : args) key += static_cast<char>('0' + static_cast<int>(a.Kind()));
  return key;
}

std::string KindList(const JavaArgs& args) {
  std::string list;
  for (const JavaValue& a : args) {
    if (!list.empty()) list += ", ";
    list += JavaKindName(a.Kind());
  }
  return list;
}

bool IsPrimitive(JNIEnv* env, jobject type) {
  return env->CallBooleanMethod(type, Cache().classIsPrimitive) == JNI_TRUE;
}

// Whether a parameter of class `type` takes the argument; sets `checkObject` when an object
// argument's class must be checked on every call.
bool Fits(JNIEnv* env, jclass type, const JavaValue& arg, bool& checkObject) {
  const auto& c = Cache();
  checkObject = false;
  switch (arg.Kind()) {
    case JavaKind::Int32:
      // The match is exact, without Java's widening or boxing: a parameter of type long or Integer
      // does not take an int32.
      return env->IsSameObject(type, c.intType);
    case JavaKind::Bool:
      return env->IsSameObject(type, c.booleanType);
    case JavaKind::Text:
      // The String class comes first because the question is whether a String can be assigned to
      // the parameter, which lets CharSequence and Object accept text too.
      return env->IsAssignableFrom(c.stringClass, type);
    case JavaKind::None:
      // A null can be passed for any reference type but not for a primitive.
      return !IsPrimitive(env, type);
    case JavaKind::Object:
      if (IsPrimitive(env, type)) return false;
      // The cache key records only that the argument is an object, not its class. A later call
      // with the same key may bring an object that does not fit, so Find has to test it again.
      checkObject = true;
      return env->IsInstanceOf(arg.ObjectHandle(), type);
  }
  return false;
}

// Takes the first method that fits. getMethods includes inherited public methods and promises no
// order, so when two overloads both fit, such as one taking String and one taking Object for a
// text argument, the choice depends on the listing.
std::shared_ptr<const FoundMethod> Lookup(JNIEnv* env, jclass owner, bool isStatic,
                                          const std::string& name, const JavaArgs& args) {
  const auto& c = Cache();
  LocalFrame frame(env, 16);
  auto methods = static_cast<jobjectArray>(env->CallObjectMethod(owner, c.classGetMethods));
  detail::CheckJavaOn(env, "listing the methods of", owner, name);
  const jsize count = env->GetArrayLength(methods);
  for (jsize i = 0; i < count; ++i) {
    // Each method examined creates several local references. A frame per iteration releases them,
    // also on `continue`; otherwise they would pile up with the number of methods in the class.
    LocalFrame inner(env, 16);
    jobject method = env->GetObjectArrayElement(methods, i);
    auto methodName = static_cast<jstring>(env->CallObjectMethod(method, c.methodGetName));
    if (ReadJavaString(env, methodName) != name) continue;
    const jint modifiers = env->CallIntMethod(method, c.methodGetModifiers);
    // Static and instance calls are kept apart, so a static method is not found through an object.
    if (((modifiers & ACC_STATIC) != 0) != isStatic) continue;
    auto parameters =
        static_cast<jobjectArray>(env->CallObjectMethod(method, c.methodGetParameterTypes));
    if (env->GetArrayLength(parameters) != static_cast<jsize>(args.size())) continue;
    auto found = std::make_shared<FoundMethod>();
    bool fits = true;
    for (std::size_t k = 0; k < args.size() && fits; ++k) {
      auto type = static_cast<jclass>(env->GetObjectArrayElement(parameters, static_cast<jsize>(k)));
      bool checkObject = false;
      fits = Fits(env, type, args[k], checkObject);
      found->objectParameters.push_back(checkObject ? JavaObject::FromLocal(env, type)
                                                    : JavaObject());
    }
    if (!fits) continue;
    // The declared return type decides which JNI call Invoke uses, and that call must match the
    // method's real type.
    jobject result = env->CallObjectMethod(method, c.methodGetReturnType);
    if (env->IsSameObject(result, c.voidType)) {
      found->result = JavaKind::None;
    } else if (env->IsSameObject(result, c.intType)) {
      found->result = JavaKind::Int32;
    } else if (env->IsSameObject(result, c.booleanType)) {
      found->result = JavaKind::Bool;
    } else if (env->IsSameObject(result, c.stringClass)) {
      found->result = JavaKind::Text;
    } else if (IsPrimitive(env, result)) {
      // The search goes on, so an overload with a result the bridge carries can still be found.
      continue;  // long, double ...: not a result kind of the bridge
    } else {
      found->result = JavaKind::Object;
    }
    found->id = env->FromReflectedMethod(method);
    found->owner = JavaObject::FromLocal(env, owner);
    CheckJava(env, "looking up", name);
    return found;
  }
  const std::string className = detail::ClassName(env, owner);
  const std::string signature = fmt::format("{}{}.{}({})", isStatic ? "static " : "", className,
                                            name, KindList(args));
  // No Java exception is pending here: the Java error's class name is supplied by hand, so callers
  // can test ClassName() as for a real Java failure.
  throw JavaException(
      fmt::format("no public Java method {} (java.lang.NoSuchMethodError)", signature),
      "java.lang.NoSuchMethodError", signature);
}

std::shared_ptr<const FoundMethod> Find(JNIEnv* env, jclass owner, bool isStatic,
                                        const std::string& name, const JavaArgs& args) {
  const std::string key = CacheKey(isStatic, name, args);
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto it = methodCache.find(key);
    if (it != methodCache.end()) {
      for (const auto& found : it->second) {
        if (!env->IsSameObject(found->owner.Get(), owner)) continue;
        bool fits = true;
        for (std::size_t k = 0; k < args.size() && fits; ++k) {
          const JavaObject& type = found->objectParameters[k];
          // An entry is set only for object arguments. For the others the kind in the key has
          // already settled the fit.
          if (type) fits = env->IsInstanceOf(args[k].ObjectHandle(), static_cast<jclass>(type.Get()));
        }
        if (fits) return found;
      }
    }
  }
  // The lock is released during the lookup, so two threads may look up the same method and both
  // append it. The extra entry does no harm, because the search stops at the first that fits. A
  // failed lookup throws and is not cached.
  std::shared_ptr<const FoundMethod> found = Lookup(env, owner, isStatic, name, args);
  std::lock_guard<std::mutex> lock(cacheMutex);
  methodCache[key].push_back(found);
  return found;
}

JavaValue Invoke(JNIEnv* env, jclass owner, jobject object, const std::string& name,
                 const JavaArgs& args) {
  LocalFrame frame(env, static_cast<jint>(args.size()) + 8);
  // A null object marks a static call. Call refuses null objects beforehand, so the two cases
  // cannot be confused.
  const bool isStatic = object == nullptr;
  std::shared_ptr<const FoundMethod> found = Find(env, owner, isStatic, name, args);
  std::vector<jvalue> values(args.size());
  for (std::size_t k = 0; k < args.size(); ++k) {
    const JavaValue& a = args[k];
    switch (a.Kind()) {
      case JavaKind::Int32:
        values[k].i = a.As<std::int32_t>();
        break;
      case JavaKind::Bool:
        values[k].z = a.As<bool>() ? JNI_TRUE : JNI_FALSE;
        break;
      case JavaKind::Text:
        values[k].l = NewJavaString(env, a.As<std::string>());
        break;
      case JavaKind::Object:
        // The handle is borrowed; the caller's argument list keeps the object alive during the
        // call.
        values[k].l = a.ObjectHandle();
        break;
      case JavaKind::None:
        values[k].l = nullptr;
        break;
    }
  }
  const jvalue* v = values.data();
  JavaValue result;
  jobject returned = nullptr;
  switch (found->result) {
    // `result` stays empty, which is how a void call is reported.
    case JavaKind::None:
      isStatic ? env->CallStaticVoidMethodA(owner, found->id, v)
               : env->CallVoidMethodA(object, found->id, v);
      break;
    case JavaKind::Int32:
      result = static_cast<std::int32_t>(isStatic ? env->CallStaticIntMethodA(owner, found->id, v)
                                                  : env->CallIntMethodA(object, found->id, v));
      break;
    case JavaKind::Bool:
      result = (isStatic ? env->CallStaticBooleanMethodA(owner, found->id, v)
                         : env->CallBooleanMethodA(object, found->id, v)) == JNI_TRUE;
      break;
    case JavaKind::Text:
    case JavaKind::Object:
      returned = isStatic ? env->CallStaticObjectMethodA(owner, found->id, v)
                          : env->CallObjectMethodA(object, found->id, v);
      break;
  }
  // Must come before the returned value is used, since that value means nothing when Java threw.
  detail::CheckJavaOn(env, "the Java call", owner, name);
  // A null reference leaves the result as none, even for a method declared to return String, so it
  // can be told from an empty text.
  if (returned != nullptr) {
    // The object's actual class decides, not the declared one: a method declared to return Object
    // that hands back a String yields text.
    if (env->IsInstanceOf(returned, Cache().stringClass)) {
      result = ReadJavaString(env, static_cast<jstring>(returned));
    } else {
      result = JavaObject::FromLocal(env, returned);
    }
  }
  return result;
}

}  // namespace

JavaClass JavaBridge::FindClass(const std::string& dottedName) {
  JNIEnv* env = JavaVm::Env();
  LocalFrame frame(env, 8);
  jstring name = NewJavaString(env, dottedName);
  // Class.forName takes the loader explicitly, whereas JNI's own FindClass chooses one from the
  // calling Java frame, which a native thread may not have. JNI_TRUE initializes the class, so an
  // error in its static initializer surfaces here.
  jobject found = env->CallStaticObjectMethod(Cache().classClass, Cache().classForName, name,
                                              JNI_TRUE, Cache().loader);
  CheckJava(env, "cannot find the Java class", dottedName);
  return JavaClass(JavaObject::FromLocal(env, found), dottedName);
}

JavaValue JavaBridge::CallStatic(const JavaClass& javaClass, const std::string& method,
                                 const JavaArgs& args) {
  if (!javaClass) {
    throw JavaNullObjectError(fmt::format("static Java method {} called on no class", method));
  }
  return Invoke(JavaVm::Env(), javaClass.Get(), nullptr, method, args);
}

JavaValue JavaBridge::Call(const JavaObject& object, const std::string& method,
                           const JavaArgs& args) {
  if (!object) {
    throw JavaNullObjectError(fmt::format("Java method {} called on a null object", method));
  }
  JNIEnv* env = JavaVm::Env();
  LocalFrame frame(env, 4);
  // Methods are looked up on the object's runtime class, so those a subclass adds can be called
  // too.
  jclass owner = env->GetObjectClass(object.Get());
  return Invoke(env, owner, object.Get(), method, args);
}

std::string JavaBridge::ClassNameOf(const JavaObject& object) {
  // Unlike Call, a null object gives an empty name here and no exception.
  if (!object) return {};
  JNIEnv* env = JavaVm::Env();
  LocalFrame frame(env, 4);
  return detail::ClassName(env, env->GetObjectClass(object.Get()));
}

}  // namespace velmor::engine::java

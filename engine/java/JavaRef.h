#pragma once
// Java objects and classes held from C++: RAII global references, usable on any thread and
// freed when the last copy goes. An empty one stands for Java's null.

#include <jni.h>

#include <string>

namespace velmor::engine::java {

class JavaObject {
 public:
  JavaObject() = default;
  // A new global reference to `local` (which stays the caller's to free); null gives null.
  static JavaObject FromLocal(JNIEnv* env, jobject local);

  JavaObject(const JavaObject& other);
  JavaObject& operator=(const JavaObject& other);
  JavaObject(JavaObject&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
  JavaObject& operator=(JavaObject&& other) noexcept;
  ~JavaObject() { Reset(); }

  jobject Get() const { return ref_; }
  bool IsNull() const { return ref_ == nullptr; }
  explicit operator bool() const { return ref_ != nullptr; }
  // Frees the global reference now; the object is null afterwards.
  void Reset();

 protected:
  jobject ref_ = nullptr;
};

// A Java class, found by its dotted name (JavaBridge::FindClass).
class JavaClass : public JavaObject {
 public:
  JavaClass() = default;
  JavaClass(JavaObject object, std::string name) : JavaObject(std::move(object)), name_(std::move(name)) {}
  jclass Get() const { return static_cast<jclass>(ref_); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace velmor::engine::java

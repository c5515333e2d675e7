#include "engine/java/JavaRef.h"

#include "engine/java/JavaVm.h"

namespace velmor::engine::java {

JavaObject JavaObject::FromLocal(JNIEnv* env, jobject local) {
  JavaObject object;
  if (local != nullptr) object.ref_ = env->NewGlobalRef(local);
  return object;
}

JavaObject::JavaObject(const JavaObject& other) {
  if (other.ref_ != nullptr) ref_ = JavaVm::Env()->NewGlobalRef(other.ref_);
}

JavaObject& JavaObject::operator=(const JavaObject& other) {
  if (this != &other) {
    JavaObject copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JavaObject& JavaObject::operator=(JavaObject&& other) noexcept {
  if (this != &other) {
    Reset();
    ref_ = other.ref_;
    other.ref_ = nullptr;
  }
  return *this;
}

void JavaObject::Reset() {
  if (ref_ == nullptr) return;
  // The VM lives for the process, so a reference is freed whenever one runs; a thread that
  // cannot be attached any more (process exit) leaves it to the VM's end.
  if (JavaVm::IsRunning()) {
    try {
      JavaVm::Env()->DeleteGlobalRef(ref_);
    } catch (...) {
    }
  }
  ref_ = nullptr;
}

}  // namespace velmor::engine::java

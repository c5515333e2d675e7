#pragma once
// Ref<T>: how scene objects and components are handed out. It shares ownership of the C++
// object (so a destroyed component's plain fields stay readable while anyone still holds it)
// and knows whether the object is still alive in the scene: Alive() / explicit bool read false
// once its destruction has taken effect. Dereferencing an empty Ref throws std::logic_error.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace velmor::engine {

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  explicit Ref(std::shared_ptr<T> p) : ptr_(std::move(p)) {}
  template <typename U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : ptr_(other.Shared()) {}

  // Holds an object whose destruction has not taken effect.
  bool Alive() const { return ptr_ && !ptr_->IsDestroyed(); }
  explicit operator bool() const { return Alive(); }
  // Holds any object at all, alive or not.
  bool Empty() const { return !ptr_; }

  T* operator->() const { return &Deref(); }
  T& operator*() const { return Deref(); }
  T* Get() const { return ptr_.get(); }
  const std::shared_ptr<T>& Shared() const { return ptr_; }

  // Empty if the object is not a U.
  template <typename U>
  Ref<U> As() const {
    return Ref<U>(std::dynamic_pointer_cast<U>(ptr_));
  }

  void Reset() { ptr_.reset(); }

  template <typename U>
  bool operator==(const Ref<U>& other) const {
    return static_cast<const void*>(ptr_.get()) == static_cast<const void*>(other.Get());
  }
  bool operator==(std::nullptr_t) const { return !ptr_; }

 private:
  T& Deref() const {
    if (!ptr_) throw std::logic_error("dereferenced an empty scene reference");
    return *ptr_;
  }
  std::shared_ptr<T> ptr_;
};

}  // namespace velmor::engine

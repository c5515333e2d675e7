#pragma once
// The generic lazy singleton base: class LanguageMgr : public USingleton<LanguageMgr> { ... }.
//
// Instance() creates the T on first use, stores it in _instance and only then calls its virtual
// Init, so an access from inside Init returns the same object. If Init throws, the exception
// passes out of that first access and the object stays stored. Release forgets the stored
// instance; the next Instance() creates a new one. A released object is not deleted: callers
// may still hold references to it, and releases are rare. Main loop only, no lock.

namespace velmor::host {

template <typename T>
class USingleton {
 public:
  static T& Instance() {
    if (_instance == nullptr) {
      _instance = new T();
      static_cast<USingleton<T>*>(_instance)->Init();
    }
    return *_instance;
  }

  static bool IsValid() { return _instance != nullptr; }

  virtual void Active() {}
  // Overrides should call USingleton<T>::Release().
  virtual void Release() {
    if (_instance == this) _instance = nullptr;
  }

  virtual ~USingleton() = default;

 protected:
  USingleton() = default;
  USingleton(const USingleton&) = delete;
  USingleton& operator=(const USingleton&) = delete;

  virtual void Init() {}

  static inline T* _instance = nullptr;
};

}  // namespace velmor::host

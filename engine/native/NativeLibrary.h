#pragma once
// A shared library of native functions, loaded at run time by path and searched by symbol name.
// The library stays loaded for the life of the process (it may run threads of its own and hold
// pointers into the caller), so there is no unload.

#include <memory>
#include <stdexcept>
#include <string>

namespace velmor::engine {

// A library that cannot be loaded, or a symbol it does not have. The message names both.
struct NativeLibraryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class NativeLibrary {
 public:
  // Loads the library at `path` with every symbol bound at once. Throws NativeLibraryError with
  // the loader's reason.
  static std::shared_ptr<NativeLibrary> Open(const std::string& path);

  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  // The address of `name`, or null when the library does not export it.
  void* Find(const std::string& name) const;
  // The address of `name`; throws NativeLibraryError naming the symbol and the library when it
  // is missing.
  void* Require(const std::string& name) const;

  template <typename Function>
  Function* Require(const std::string& name) const {
    return reinterpret_cast<Function*>(Require(name));
  }
  template <typename Function>
  Function* Find(const std::string& name) const {
    return reinterpret_cast<Function*>(Find(name));
  }

  const std::string& Path() const { return path_; }

 private:
  NativeLibrary(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  void* handle_;
};

}  // namespace velmor::engine

#include "engine/native/NativeLibrary.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace velmor::engine {

std::shared_ptr<NativeLibrary> NativeLibrary::Open(const std::string& path) {
  if (path.empty()) throw NativeLibraryError("no native library named (empty path)");
  // A path without a slash would make the loader search the system folders: keep it to the file
  // the caller named.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    throw NativeLibraryError(fmt::format("cannot load the native library {}: {}", path,
                                         reason ? reason : "unknown reason"));
  }
  return std::shared_ptr<NativeLibrary>(new NativeLibrary(path, handle));
}

void* NativeLibrary::Find(const std::string& name) const {
  dlerror();
  return ::dlsym(handle_, name.c_str());
}

void* NativeLibrary::Require(const std::string& name) const {
  void* address = Find(name);
  if (address == nullptr) {
    throw NativeLibraryError(fmt::format("the native library {} has no symbol {}", path_, name));
  }
  return address;
}

}  // namespace velmor::engine

#pragma once
// The iOS host application's native functions, bound by name from a loaded library: one
// function pointer per function of the native interface (velmor/VelmorIosHost.h).

#include <memory>
#include <string>

#include "engine/native/NativeLibrary.h"
#include "host/sdk/ios/IOSNativeFunctionList.h"

namespace velmor::host::sdk::ios {

class IOSNativeHost {
 public:
  // Resolves every function of the native interface in `library`. Throws
  // engine::NativeLibraryError naming the library and every symbol it lacks.
  static std::shared_ptr<const IOSNativeHost> Bind(std::shared_ptr<engine::NativeLibrary> library);
  // Loads the library at `path`, then binds it.
  static std::shared_ptr<const IOSNativeHost> Load(const std::string& path);

  const std::string& LibraryPath() const { return library_->Path(); }

#define VELMOR_IOS_FUNCTION_FIELD(name, ...) decltype(&::velmor_ios_##name) name = nullptr;
  VELMOR_IOS_REQUESTS(VELMOR_IOS_FUNCTION_FIELD)
  VELMOR_IOS_TEXT_REQUESTS(VELMOR_IOS_FUNCTION_FIELD)
  VELMOR_IOS_TEXT_QUERIES(VELMOR_IOS_FUNCTION_FIELD)
  VELMOR_IOS_TRUTH_QUERIES(VELMOR_IOS_FUNCTION_FIELD)
  VELMOR_IOS_FUNCTION_FIELD(initOCCallback)
  VELMOR_IOS_FUNCTION_FIELD(chooseImage)
  VELMOR_IOS_FUNCTION_FIELD(joinQQGroup)
  VELMOR_IOS_FUNCTION_FIELD(getOritation)
#undef VELMOR_IOS_FUNCTION_FIELD

 private:
  IOSNativeHost() = default;

  std::shared_ptr<engine::NativeLibrary> library_;
};

}  // namespace velmor::host::sdk::ios

#include "apps/player/IosNativeHostSetup.h"

#include <fmt/format.h>

#include "engine/app/InstalledFiles.h"
#include "engine/native/NativeLibrary.h"
#include "host/sdk/ios/IOSNativeHost.h"
#include "host/sdk/ios/IOSUtil.h"

namespace velmor::player {

namespace {

// The stand-in's own entry point, besides the native interface (tools/ioshost).
using StandInConfigure = const char*(const char* configPath, const char* recordPath);
constexpr const char* STANDIN_CONFIGURE = "velmor_ios_standin_configure";

}  // namespace

std::string DefaultIosHostLibrary() {
  return engine::InstalledFiles::FindLibrary(VELMOR_IOS_HOST_STANDIN_NAME,
                                             VELMOR_IOS_HOST_STANDIN_LIBRARY);
}

std::string SetUpIosNativeHost(const PlayerOptions& options) {
  if (options.platform != engine::RuntimePlatform::Ios) return {};
  const std::string path = options.iosHost.empty() ? DefaultIosHostLibrary() : options.iosHost;
  try {
    std::shared_ptr<engine::NativeLibrary> library = engine::NativeLibrary::Open(path);
    // Configure before binding: binding hands nothing over yet, but the stand-in must know its
    // behaviour before the first call of the native interface.
    if (auto* configure = library->Find<StandInConfigure>(STANDIN_CONFIGURE)) {
      if (const char* problem = configure(options.sdkConfig.c_str(), options.sdkRecord.c_str())) {
        throw IosNativeHostSetupError(fmt::format("the iOS native host {}: {}", path, problem));
      }
    } else if (!options.sdkConfig.empty() || !options.sdkRecord.empty()) {
      throw IosNativeHostSetupError(
          fmt::format("the iOS native host {} takes no --sdk-config or --sdk-record (it has no {})",
                      path, STANDIN_CONFIGURE));
    }
    host::sdk::ios::IOSUtil::BindNativeHost(host::sdk::ios::IOSNativeHost::Bind(library));
  } catch (const engine::NativeLibraryError& e) {
    throw IosNativeHostSetupError(e.what());
  }
  return path;
}

}  // namespace velmor::player

/*
 * Starts and stops the native side that the chosen platform needs. For Android it checks the
 * component and the record file, starts the Java VM with them and then installs the Android
 * factories in the two managers; on other platforms Start does nothing. Failures leave as one of
 * two exception types, which the player maps to different exit codes.
 */
#include "apps/player/PlatformStandIn.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/app/InstalledFiles.h"
#include "engine/java/JavaError.h"
#include "engine/java/JavaVm.h"
#include "engine/log/Log.h"
#include "host/platform/UFuncMgr.h"
#include "host/platform/android/UFuncPluginsAndroid.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/sdk/android/AotAndriodSdk.h"

namespace velmor::player {

namespace {

namespace fs = std::filesystem;
using engine::java::JavaVm;

void StartAndroid(const std::string& sdkConfig, const std::string& sdkRecord) {
  const std::string jar = engine::InstalledFiles::FindData("java/velmor-hostsdk.jar", VELMOR_HOSTSDK_JAR);
  if (!fs::exists(jar)) {
    throw PlatformUnavailableError(
        fmt::format("the host SDK component {} is missing; build the target velmor_hostsdk", jar));
  }
  engine::java::JavaVmOptions options;
  options.classPath.push_back(jar);
  if (!sdkConfig.empty()) {
    // Made absolute here, so the Java side does not depend on the working directory.
    options.options.push_back("-Dvelmor.hostsdk.config=" + fs::absolute(sdkConfig).string());
  }
  if (!sdkRecord.empty()) {
    // Said now rather than by the component once the run is under way.
    std::ofstream probe(sdkRecord, std::ios::trunc);
    // Opening with trunc also empties a record left by an earlier run.
    if (!probe) {
      throw PlatformOptionError(fmt::format("cannot write the SDK record {}: {}", sdkRecord,
                                            std::strerror(errno)));
    }
    options.options.push_back("-Dvelmor.hostsdk.record.file=" +
                              fs::absolute(sdkRecord).string());
  }
  try {
    JavaVm::Start(options);
  } catch (const engine::java::JavaError& e) {
    throw PlatformUnavailableError(fmt::format("--platform android needs a Java VM: {}", e.what()));
  }
  engine::Log::InfoF("velmor-player: Java VM {} started with the host SDK component {}",
                     JavaVm::LibjvmPath(), jar);
  // Reached only once the VM runs; after a failure above, the managers keep the factories they
  // had.
  host::AotSdkMgr::SetPlatformSdkFactory(&host::AotAndriodSdk::ForPlatform);
  host::UFuncMgr::SetPlatformPluginFactory(&host::UFuncPluginsAndroid::ForPlatform);
}

}  // namespace

void PlatformStandIn::Start(engine::RuntimePlatform platform, const std::string& sdkConfig,
                            const std::string& sdkRecord) {
  if (platform == engine::RuntimePlatform::Android) StartAndroid(sdkConfig, sdkRecord);
}

void PlatformStandIn::Stop() {
  // The check lets the player call Stop on each platform, including those where no VM was started.
  if (JavaVm::IsRunning()) JavaVm::StopCalls();
}

}  // namespace velmor::player

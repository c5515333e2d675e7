#pragma once
// The Android platform plug-in: the channel id comes from the bridge's Java plug-in "Device"
// (looked up once, when the plug-in starts); every other query keeps the base default.

#include <memory>
#include <string>

#include "engine/app/RuntimePlatform.h"

#include "engine/java/JavaRef.h"
#include "host/platform/UFuncPluginsBase.h"

namespace velmor::host {

class UFuncPluginsAndroid : public UFuncPluginsBase {
 public:
  static constexpr const char* DEVICE_PLUGIN = "Device";

  // For UFuncMgr::SetPlatformPluginFactory: this plug-in on Android, the base one elsewhere.
  static std::unique_ptr<UFuncPluginsBase> ForPlatform(engine::RuntimePlatform platform);

  // Looks "Device" up through UHostBridgeMgr; its first use connects to the bridge, and a
  // bridge that cannot be reached fails here.
  void OnInit() override;
  // "" without any Java call when there is no "Device" plug-in.
  std::string GetChannelId() override;

 private:
  engine::java::JavaObject curDevicePluginObj;
};

}  // namespace velmor::host

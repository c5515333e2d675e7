/*
 * Builds the plug-in on Android only and answers the channel query through the Java object that
 * OnInit stores. Create runs OnInit before handing the plug-in out, so GetChannelId finds the
 * lookup already done.
 */
#include "host/platform/android/UFuncPluginsAndroid.h"

#include "host/platform/android/UAndroidUtil.h"
#include "host/platform/android/UHostBridgeMgr.h"

namespace velmor::host {

std::unique_ptr<UFuncPluginsBase> UFuncPluginsAndroid::ForPlatform(
    engine::RuntimePlatform platform) {
  if (platform != engine::RuntimePlatform::Android) return nullptr;
  return UFuncPluginsBase::Create<UFuncPluginsAndroid>();
}

void UFuncPluginsAndroid::OnInit() {
  curDevicePluginObj = UHostBridgeMgr::Instance().GetPluginObj(DEVICE_PLUGIN);
}

std::string UFuncPluginsAndroid::GetChannelId() {
  if (!curDevicePluginObj) return "";
  return UAndroidUtil::CallAndroidMethod<std::string>(curDevicePluginObj, "getChannelId", {});
}

}  // namespace velmor::host
